#pragma once
// Per-user folders. Empty results mean the base is unknown.
#include <filesystem>
#include <optional>

#include "qorvel/core/result.h"

namespace qorvel::platform {

// Local application data (Linux: $XDG_DATA_HOME or ~/.local/share;
// Windows: Local AppData). Not created.
std::optional<std::filesystem::path> local_data_dir();

// The app's own data folder: local_data_dir() / "com.qorvel.desktop".
std::optional<std::filesystem::path> app_data_dir();

// The user's videos folder (Linux: xdg-user-dir VIDEOS, else $HOME/Videos;
// Windows: %USERPROFILE%\Videos).
std::optional<std::filesystem::path> videos_dir();

// A per-user temporary folder no other user can write to.
std::optional<std::filesystem::path> private_temp_dir();

// Full path of the running executable.
std::optional<std::filesystem::path> executable_path();

// As executable_path(), with the system's text when it cannot be found.
Result<std::filesystem::path> executable_path_or_error();

}  // namespace qorvel::platform
