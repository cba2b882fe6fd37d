#pragma once
// Desktop integration: notifications and the qorvel:// URL scheme.
#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "qorvel/core/result.h"
#include "qorvel/core/notifier.h"

namespace qorvel::platform {

inline constexpr char kDesktopEntryId[] = "com.qorvel.desktop";
inline constexpr char kNotifyAppName[] = "Qorvel";

// Linux: org.freedesktop.Notifications on the session bus, app name
// "Qorvel", hint desktop-entry "com.qorvel.desktop". Text is shown as plain
// text: markup characters of the body are escaped for servers that parse it.
// Windows: a toast (title, body) under the identifier "com.qorvel.desktop".
// Both backends cut the title and the body to the lengths below, with "…".
// notify() waits for the service (Linux: up to 5 s for each of its two
// calls); the application runs it off the UI thread.
inline constexpr std::size_t kNotifyTitleChars = 200;
inline constexpr std::size_t kNotifyBodyChars = 1000;
std::unique_ptr<Notifier> make_desktop_notifier();

// The three reg.exe argument lists that register the scheme for a program.
std::vector<std::vector<std::string>> reg_exe_runs(std::string_view exe_path);

// Exec value of the desktop entry: the program's path quoted, then %u.
// Fails for a path a desktop entry cannot carry (not UTF-8, control bytes).
Result<std::string> desktop_exec_line(std::string_view exe_path);

// Registers the scheme for the current user. Windows: reg.exe runs (their
// outcome ignored). Linux: $XDG_DATA_HOME/applications/com.qorvel.desktop.desktop
// and the default handler in $XDG_CONFIG_HOME/mimeapps.list.
Status register_url_scheme(const std::filesystem::path& exe_path);

// Windows: sets "com.qorvel.desktop" as this process's application user-model
// id, the identity its taskbar button and toasts go under; call before any
// window exists. Toasts of an unpackaged install appear only when a
// Start-menu shortcut carries the same id (the installer makes it).
// Linux: nothing to do.
Status set_app_user_model_id();

}  // namespace qorvel::platform
