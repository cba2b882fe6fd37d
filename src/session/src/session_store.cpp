/*
 * Connects SessionVault to the platform's per-user protection and app data folder.
 * user_session_vault builds a new vault on each call, and every one of them shares a single
 * function-static UserProtector, held by reference. Each free function runs one vault operation
 * synchronously on the calling thread.
 */
#include "qorvel/session/session_store.h"

#include "qorvel/platform/folders.h"
#include "qorvel/platform/secret.h"
#include "qorvel/session/vault.h"

namespace qorvel::session {
namespace {

class UserProtector final : public Protector {
public:
    Result<std::string> protect(std::string_view bytes) override { return platform::protect_for_user(bytes); }
    Result<std::string> unprotect(std::string_view blob) override { return platform::unprotect_for_user(blob); }
};

}  // namespace

std::shared_ptr<SessionVault> user_session_vault() {
    // Static, so the reference each vault keeps stays valid for the rest of the program, including
    // in a job a SessionQueue leaves running.
    static UserProtector protector;
    // The folder is looked up again on every path() call, not once here.
    return std::make_shared<SessionVault>([] { return platform::app_data_dir(); }, protector);
}

Status save_secure_session(const std::string& payload) { return user_session_vault()->save(payload); }

Result<std::optional<std::string>> load_secure_session() { return user_session_vault()->load(); }

Status clear_secure_session() { return user_session_vault()->clear(); }

}  // namespace qorvel::session
