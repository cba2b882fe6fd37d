/*
 * Selection rules for the Win32 backend, written without Win32 calls: a filter over window facts,
 * a builder of version-resource query paths, and a search that passes each built path to a
 * caller-supplied query and trims each answer until one is not blank.
 */
#include "win32_rules.h"

#include "qorvel/core/white_space.h"

namespace qorvel::platform::win32 {

// Each test rejects. A tool window stays only when it has a title, unless its class is
// Shell_TrayWnd.
bool keep_window(const WindowFacts& w) {
    if (!w.visible || w.class_name.empty() || w.own_process || w.cloaked) return false;
    if (!w.frame_readable || w.frame_empty) return false;
    if (w.class_name == u"Button" || w.class_name == u"Progman") return false;
    if (w.tool_window && !w.has_title && w.class_name != u"Shell_TrayWnd") return false;
    return true;
}

std::u16string version_query_path(uint16_t language, uint16_t codepage, std::u16string_view key) {
    static constexpr char16_t hex[] = u"0123456789abcdef";
    std::u16string out = u"\\StringFileInfo\\";
    // Each value gives four hex digits, high nibble first: language 0x0409 with codepage 0x04B0
    // gives "040904b0".
    for (uint16_t v : {language, codepage})
        for (int shift = 12; shift >= 0; shift -= 4) out.push_back(hex[(v >> shift) & 0xF]);
    out += u"\\";
    out += key;
    return out;
}

namespace {

// Trims White_Space, decoding surrogate pairs.
std::u16string trim(const std::u16string& s) {
    auto cp_at = [&](size_t i, size_t& len) -> char32_t {
        char16_t c = s[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            len = 2;
            return 0x10000 + ((char32_t(c) - 0xD800) << 10) + (s[i + 1] - 0xDC00);
        }
        len = 1;
        return c;
    };
    size_t begin = 0, len = 0;
    while (begin < s.size() && is_white_space(cp_at(begin, len))) begin += len;
    size_t end = s.size();
    while (end > begin) {
        size_t start = end - 1;
        // A trailing low surrogate preceded by a high one steps back one unit, so cp_at decodes
        // the whole pair.
        if (start > begin && s[start] >= 0xDC00 && s[start] <= 0xDFFF && s[start - 1] >= 0xD800 &&
            s[start - 1] <= 0xDBFF)
            --start;
        if (!is_white_space(cp_at(start, len))) break;
        end = start;
    }
    return s.substr(begin, end - begin);
}

}  // namespace

std::optional<std::u16string> first_version_value(
    const std::vector<std::pair<uint16_t, uint16_t>>& translations,
    const std::function<std::optional<std::u16string>(const std::u16string& path)>& query) {
    for (auto key : kVersionKeys) {
        for (auto [language, codepage] : translations) {
            // A value that trims to nothing does not end the search; the next translation or key
            // is tried.
            if (auto v = query(version_query_path(language, codepage, key))) {
                std::u16string t = trim(*v);
                if (!t.empty()) return t;
            }
        }
    }
    return std::nullopt;
}

std::u16string file_name_of(std::u16string_view path) {
    // Both separators count. A path without one is returned whole, and a trailing separator gives
    // an empty name.
    size_t slash = path.find_last_of(u"\\/");
    return std::u16string(slash == std::u16string_view::npos ? path : path.substr(slash + 1));
}

}  // namespace qorvel::platform::win32
