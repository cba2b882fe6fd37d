#pragma once
// AES-256-GCM sealing with an explicit key. Blob layout:
// "\xFF" "QV" "\x01" | 12-byte nonce | ciphertext | 16-byte tag; the 4-byte
// header is authenticated too. The leading 0xFF keeps a blob from ever
// reading as UTF-8 text.
#include <string>
#include <string_view>

#include "qorvel/core/result.h"

namespace qorvel::platform::secret_box {

inline constexpr std::size_t kKeySize = 32;

Result<std::string> random_key();
Result<std::string> seal(std::string_view key, std::string_view plain);
Result<std::string> open(std::string_view key, std::string_view blob);

}  // namespace qorvel::platform::secret_box
