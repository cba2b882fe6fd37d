#pragma once
// Per-user data protection: a blob made here opens only for the same user
// (Linux: AES-256-GCM under a random key kept in the user's Secret Service
// keyring; Windows: DPAPI in current-user scope, no entropy, no UI).
#include <string>
#include <string_view>

#include "qorvel/core/result.h"

namespace qorvel::platform {

// Fails (with the service's error text) when no key store answers; never
// returns the bytes unprotected.
Result<std::string> protect_for_user(std::string_view bytes);

// Fails for a blob this user did not make, a damaged one, or no key.
Result<std::string> unprotect_for_user(std::string_view blob);

}  // namespace qorvel::platform
