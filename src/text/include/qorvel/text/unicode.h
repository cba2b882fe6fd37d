#pragma once
// UTF-8 checks and repair, Unicode White_Space and case mapping on byte strings.
#include <optional>
#include <string>
#include <string_view>

namespace qorvel::text {

// nullopt when bytes are well-formed UTF-8, else a description of the first
// bad sequence ("invalid utf-8 sequence of 1 bytes from index 3",
// "incomplete utf-8 byte sequence from index 5").
std::optional<std::string> utf8_error(std::string_view bytes);

// Invalid sequences become U+FFFD, one per maximal bad subpart (ICU).
std::string utf8_lossy(std::string_view bytes);

// Each byte read as its Latin-1 character.
std::string latin1_to_utf8(std::string_view bytes);

// Full Unicode lower-case mapping, independent of the user's locale (ICU on
// Linux, the system's mapping on Windows).
std::string to_lower_full(std::string_view utf8);

// True for code points with the Unicode White_Space property.
bool is_unicode_whitespace(char32_t cp);

// Leading and trailing White_Space removed. Input must be valid UTF-8.
std::string_view trim_unicode_whitespace(std::string_view text);

inline bool is_blank(std::string_view utf8) { return trim_unicode_whitespace(utf8).empty(); }

// Every White_Space character removed, wherever it stands. Input valid UTF-8.
std::string strip_unicode_whitespace(std::string_view text);

}  // namespace qorvel::text
