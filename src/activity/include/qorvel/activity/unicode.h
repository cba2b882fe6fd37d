#pragma once
// Unicode text helpers over UTF-8 (ICU).
#include <string>
#include <string_view>

namespace qorvel::activity {

// The bytes as UTF-8, each invalid sequence replaced by U+FFFD.
std::string to_valid_utf8(std::string_view bytes);

// Full Unicode lower-case mapping, independent of the user's locale.
std::string to_lower_full(std::string_view utf8);

// The text without leading and trailing White_Space characters.
std::string_view trim_white_space(std::string_view utf8);

inline bool is_blank(std::string_view utf8) { return trim_white_space(utf8).empty(); }

}  // namespace qorvel::activity
