/*
 * Bounds text size and structure: shorten cuts UTF-8 text to a count of characters and marks the
 * cut, and json_depth_error scans UTF-8 or UTF-16 JSON for bracket nesting deeper than a limit
 * without parsing it.
 */
#include "qorvel/core/limits.h"

namespace qorvel::limits {
namespace {

template <typename Ch>
std::optional<std::string> depth_error(std::basic_string_view<Ch> json, std::size_t max_depth) {
    std::size_t depth = 0;
    bool in_string = false;
    bool escaped = false;
    for (Ch c : json) {
        // Inside a string only escapes and quotes matter, so the brackets in "a[b" do not count; a
        // backslash makes the next character inert, so \" does not end the string.
        if (in_string) {
            if (escaped)
                escaped = false;
            else if (c == Ch('\\'))
                escaped = true;
            else if (c == Ch('"'))
                in_string = false;
            continue;
        }
        if (c == Ch('"')) {
            in_string = true;
        } else if (c == Ch('[') || c == Ch('{')) {
            if (++depth > max_depth)
                return "arrays and objects nest deeper than " + std::to_string(max_depth) + " levels";
        } else if ((c == Ch(']') || c == Ch('}')) && depth > 0) {
            --depth;
        }
    }
    return std::nullopt;
}

}  // namespace

std::string shorten(std::string_view text, std::size_t max_chars) {
    std::size_t chars = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A character starts at every byte that is not a continuation byte.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
        // With max_chars 2 on "héllo", h and é count 2, the continuation byte of é is skipped, and
        // at l the count is already 2, so 3 bytes are kept and the three-byte marker is appended;
        // text of exactly max_chars characters comes back whole.
        if (chars == max_chars) return std::string(text.substr(0, i)) + "\xE2\x80\xA6";
        ++chars;
    }
    return std::string(text);
}

std::optional<std::string> json_depth_error(std::string_view json, std::size_t max_depth) {
    return depth_error(json, max_depth);
}

std::optional<std::string> json_depth_error(std::u16string_view json, std::size_t max_depth) {
    return depth_error(json, max_depth);
}

}  // namespace qorvel::limits
