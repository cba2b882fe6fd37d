#pragma once
// UTF-8 checks and Unicode White_Space handling on byte strings.
#include <optional>
#include <string>
#include <string_view>

namespace qorvel::text {

// nullopt when bytes are well-formed UTF-8, else a description of the first
// bad sequence ("invalid utf-8 sequence of 1 bytes from index 3",
// "incomplete utf-8 byte sequence from index 5").
std::optional<std::string> utf8_error(std::string_view bytes);

// Invalid sequences become U+FFFD, one per maximal bad subpart.
std::string utf8_lossy(std::string_view bytes);

// True for code points with the Unicode White_Space property.
bool is_unicode_whitespace(char32_t cp);

// Leading and trailing White_Space removed. Input must be valid UTF-8.
std::string_view trim_unicode_whitespace(std::string_view text);

// Every White_Space character removed, wherever it stands. Input valid UTF-8.
std::string strip_unicode_whitespace(std::string_view text);

}  // namespace qorvel::text
