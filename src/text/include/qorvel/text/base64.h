#pragma once
// Standard Base64 (RFC 4648 alphabet, "=" padding) with strict decoding.
#include <string>
#include <string_view>

#include "qorvel/core/result.h"

namespace qorvel::base64 {

std::string encode(std::string_view bytes);

// Rejects anything but canonical padded Base64: the length must be a multiple
// of 4, "=" only as the last one or two characters, zero unused bits in the
// last symbol, and no other character (whitespace and "-"/"_" included).
// Errors: "Invalid symbol <byte>, offset <n>.", "Invalid input length.",
// "Invalid padding.", "Invalid last symbol <byte>, offset <n>.".
Result<std::string> decode_strict(std::string_view text);

}  // namespace qorvel::base64
