#pragma once
#include <string>
#include <string_view>

namespace qorvel {

// Standard alphabet, padded.
std::string base64_encode(std::string_view bytes);

}  // namespace qorvel
