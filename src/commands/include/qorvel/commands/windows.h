#pragma once
// Main-window and overlay-window commands over the application handle.
#include <optional>

#include "qorvel/core/result.h"
#include "qorvel/framework/app_handle.h"

namespace qorvel::commands {

inline constexpr char kMainLabel[] = "main";
inline constexpr char kOverlayLabel[] = "overlay";
inline constexpr char kOverlayBuildFailed[] = "فشل إنشاء نافذة التراكب";

fw::WindowDef overlay_window_def();

Status window_minimize(fw::AppHandle& app);
Status window_toggle_maximize(fw::AppHandle& app);
Status window_close(fw::AppHandle& app);
// true when the overlay is shown afterwards, false when it is gone.
Result<bool> toggle_overlay_window(fw::AppHandle& app, std::optional<bool> show);
Status set_overlay_always_on_top(fw::AppHandle& app, bool always_on_top);

}  // namespace qorvel::commands
