#pragma once
// Case mapping from the system's Unicode support: ICU on Linux; on Windows the
// system's own mapping (LCMapStringEx) with the two rules of full lower-casing
// it lacks. Both give the same results.
#include <string>
#include <string_view>

namespace qorvel::sys {

// Full Unicode lower-case mapping of well-formed UTF-8, independent of the
// user's locale (no language-specific rules).
std::string lower_case_full(std::string_view utf8);

}  // namespace qorvel::sys
