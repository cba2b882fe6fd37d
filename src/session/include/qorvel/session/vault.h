#pragma once
// The session vault file: one text kept for the web client, stored as the
// Base64 of a blob protected for the current user. The protector and the
// folder are injected so every outcome can be exercised without a keyring.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "qorvel/core/result.h"

namespace qorvel::session {

inline constexpr char kVaultFileName[] = "session.vault";
// Beside the vault file, written when a clear could neither remove that file
// nor empty it: the session in it was ended, and no load gives it back.
inline constexpr char kEndedMarkName[] = "session.vault.ended";

class Protector {
public:
    virtual ~Protector() = default;
    // Bytes -> blob that only the current user can unprotect.
    virtual Result<std::string> protect(std::string_view bytes) = 0;
    // Blob -> bytes; fails for anything this user did not protect.
    virtual Result<std::string> unprotect(std::string_view blob) = 0;
};

// Returns the store folder, or nullopt when the base folder is unknown.
using FolderResolver = std::function<std::optional<std::filesystem::path>()>;

class SessionVault {
public:
    SessionVault(FolderResolver folder, Protector& protector);

    // The vault file's path; creates the store folder.
    Result<std::filesystem::path> path() const;

    // Writes the protected form through a temporary file and a rename, then
    // takes away an ended mark (failing when it cannot: the session would not
    // load).
    Status save(std::string_view payload);
    // nullopt when there is no vault file, or an ended mark beside it; the
    // plain form is accepted too. A blob that neither opens nor is text fails
    // with the protector's error.
    Result<std::optional<std::string>> load();
    // Deletes the vault file. One that stays (the folder is read-only, the
    // file is held or immutable) is emptied where it stands, or where it
    // cannot be written either, gets the ended mark beside it: no later load
    // restores the session. The failed delete is reported all the same, with
    // the system's text: the file, and maybe what it held, is still there.
    Status clear();

private:
    FolderResolver folder_;
    Protector& protector_;
};

}  // namespace qorvel::session
