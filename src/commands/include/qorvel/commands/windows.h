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

// The in-app panel's distance below the main window's top; beside the main window, the
// overlay window starts level with it.
inline constexpr int kOverlayTopOffset = 220;
// Over the main window: below the title bar, the stage's header and its first row of tiles
// (their volume sliders end 250 px down)...
inline constexpr int kOverlayContentTop = 280;
// ...and clear of the bottom bars: the stage's controls with the watch-together controls above them.
inline constexpr int kOverlayBottomReserve = 130;

// Where the overlay window first appears, from the main window's placement (none: no main
// window) and the overlay's outer size. Beside the main window on the side of its screen with
// more room, if either side has room for it; else over the main window's content, centred,
// clear of the side lists, the title bar, the headers and the bottom bars, and never higher
// than the in-app panel's top. Inside the screen's usable area either way. Unset (the system
// places it) while the main window is absent, hidden or minimised.
std::optional<fw::Point> overlay_position(const std::optional<fw::WindowPlacement>& main, fw::Size overlay);

// The main window's first size, its least size and its place, from the size asked for, the least
// size asked for and the usable area of the screen it opens on (none: no screen known).
struct MainWindowGeometry {
    fw::Size size;
    fw::Size minimum;
    std::optional<fw::Point> position;  // unset: the system places it
};

// The size asked for where it fits the area, placed by the system. Otherwise no larger than the
// area in either direction (the least size lowered to it, so nothing of the window lies past the
// screen's edge) and centred in it.
MainWindowGeometry main_window_geometry(fw::Size wanted, fw::Size minimum, const std::optional<fw::Rect>& available);

// Applies main_window_geometry to a window definition.
void fit_main_window(fw::WindowDef& def, const std::optional<fw::Rect>& available);

Status window_minimize(fw::AppHandle& app);
Status window_toggle_maximize(fw::AppHandle& app);
Status window_close(fw::AppHandle& app);
// true when the overlay is shown afterwards, false when it is gone.
Result<bool> toggle_overlay_window(fw::AppHandle& app, std::optional<bool> show);
Status set_overlay_always_on_top(fw::AppHandle& app, bool always_on_top);

}  // namespace qorvel::commands
