#pragma once
// Per-user data protection: a blob made here opens only for the same user
// (Linux: AES-256-GCM under a random key kept in the user's Secret Service
// keyring; Windows: DPAPI in current-user scope, no entropy, no UI).
#include <string>
#include <string_view>

#include "qorvel/core/result.h"

namespace qorvel::platform {

// Linux: how long one call waits for the keyring (an unlock prompt, a service
// that does not reply) before it fails with "the keyring did not answer
// within N s"; the environment variable overrides it (whole seconds).
// Windows never waits on anything.
inline constexpr unsigned kSecretWaitSeconds = 120;
inline constexpr char kSecretWaitEnv[] = "QORVEL_KEYRING_WAIT";

// Blocking: call it off the UI thread. Fails (with the service's error text)
// when no key store answers; never returns the bytes unprotected.
Result<std::string> protect_for_user(std::string_view bytes);

// Fails for a blob this user did not make, a damaged one, or no key.
Result<std::string> unprotect_for_user(std::string_view blob);

}  // namespace qorvel::platform
