#pragma once
// The per-user session store behind save/load/clear_secure_session: the file
// "session.vault" in the app data folder, protected for the current user.
#include <memory>
#include <optional>
#include <string>

#include "qorvel/core/result.h"
#include "qorvel/session/vault.h"

namespace qorvel::session {

Status save_secure_session(const std::string& payload);
Result<std::optional<std::string>> load_secure_session();
Status clear_secure_session();

// The same store, for a SessionQueue.
std::shared_ptr<SessionVault> user_session_vault();

}  // namespace qorvel::session
