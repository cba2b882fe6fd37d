#pragma once
#include <string>
#include <string_view>

namespace qorvel {

// Standard alphabet, padded.
std::string base64_encode(std::string_view bytes);
// The same, written at the end of `out`; false (and `out` as it was) when
// the system's encoder fails.
bool base64_append(std::string& out, std::string_view bytes);

}  // namespace qorvel
