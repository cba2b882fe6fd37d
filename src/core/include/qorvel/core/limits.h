#pragma once
// Bounds on outside input: texts echoed back or shown, and the shape of JSON
// text before it is parsed.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace qorvel::limits {

// Longest piece of an outside value that an error text repeats.
inline constexpr std::size_t kEchoChars = 200;

// At most max_chars characters of text, with "…" in place of the rest. Cuts
// between UTF-8 sequences, never inside one.
std::string shorten(std::string_view text, std::size_t max_chars = kEchoChars);

// The longest JSON message a page may send, in code units of its text, and
// the deepest nesting of arrays and objects in it.
inline constexpr std::size_t kMaxMessageUnits = 16u * 1024u * 1024u;
inline constexpr std::size_t kMaxJsonDepth = 128;

// Scans JSON text without parsing it: nullopt when its arrays and objects
// nest at most max_depth deep, else why not. Brackets inside strings do not
// count; the text's syntax is left to the parser.
std::optional<std::string> json_depth_error(std::string_view json, std::size_t max_depth = kMaxJsonDepth);
std::optional<std::string> json_depth_error(std::u16string_view json, std::size_t max_depth = kMaxJsonDepth);

}  // namespace qorvel::limits
