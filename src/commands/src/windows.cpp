/*
 * Computes where the main window and the overlay window go on screen, and carries out the
 * main-window buttons and the overlay toggle through an fw::AppHandle. overlay_position puts the
 * overlay beside the main window when either side has room, and otherwise centres it over the main
 * window, then clamps it into the available area. main_window_geometry and fit_main_window shrink
 * and centre a main-window definition that does not fit its area. Each window command reports
 * success without acting when its window is absent.
 */
#include "qorvel/commands/windows.h"

#include <algorithm>

namespace qorvel::commands {

namespace {

// lo when the span does not fit between lo and hi.
int clamp_start(int v, int length, int lo, int hi) { return std::max(lo, std::min(v, hi - length)); }

}  // namespace

// No position is returned when there is no placement or the main window is hidden or minimized.
// Example: area x 0 width 1920, main x 100 width 1240 gives room_right 580 and room_left 100, so a
// 260-wide overlay goes right at x 1340, y = m.y + kOverlayTopOffset.
std::optional<fw::Point> overlay_position(const std::optional<fw::WindowPlacement>& main, fw::Size overlay) {
    if (!main || !main->visible || main->minimized) return std::nullopt;
    const fw::Rect& m = main->outer;
    const fw::Rect& a = main->available;
    const int a_right = a.x + a.width, a_bottom = a.y + a.height;
    const int m_right = m.x + m.width;
    const int room_right = a_right - m_right, room_left = m.x - a.x;
    int x = 0, y = 0;
    // Only the roomier side is tested, and a tie picks the right side.
    if (std::max(room_right, room_left) >= overlay.width) {
        x = room_right >= room_left ? m_right : m.x - overlay.width;
        y = m.y + kOverlayTopOffset;
    } else {
        x = m.x + (m.width - overlay.width) / 2;
        // Keeps the overlay's bottom kOverlayBottomReserve above the main window's bottom. y
        // prefers kOverlayContentTop but moves up to stay above that line, never above
        // kOverlayTopOffset.
        const int above_bars = m.y + m.height - kOverlayBottomReserve - overlay.height;
        y = std::max(m.y + kOverlayTopOffset, std::min(m.y + kOverlayContentTop, above_bars));
    }
    return fw::Point{clamp_start(x, overlay.width, a.x, a_right), clamp_start(y, overlay.height, a.y, a_bottom)};
}

// With no usable area, or when the wanted size fits, the input comes back unchanged with no
// position. Otherwise each side is capped, the minimum is capped to the new size, and the window
// is centred: wanted 1240x820 on a 1366x768 area at 0,0 gives 1240x768 at (63, 0).
MainWindowGeometry main_window_geometry(fw::Size wanted, fw::Size minimum, const std::optional<fw::Rect>& available) {
    if (!available || available->width <= 0 || available->height <= 0 ||
        (wanted.width <= available->width && wanted.height <= available->height))
        return {wanted, minimum, std::nullopt};
    const fw::Rect& a = *available;
    const fw::Size size{std::min(wanted.width, a.width), std::min(wanted.height, a.height)};
    const fw::Size least{std::min(minimum.width, size.width), std::min(minimum.height, size.height)};
    return {size, least, fw::Point{a.x + (a.width - size.width) / 2, a.y + (a.height - size.height) / 2}};
}

// def.position is only overwritten when a position was computed, so a window that fits keeps its
// own.
void fit_main_window(fw::WindowDef& def, const std::optional<fw::Rect>& available) {
    const MainWindowGeometry g =
        main_window_geometry({def.width, def.height}, {def.min_width, def.min_height}, available);
    def.width = g.size.width;
    def.height = g.size.height;
    def.min_width = g.minimum.width;
    def.min_height = g.minimum.height;
    if (g.position) def.position = g.position;
}

fw::WindowDef overlay_window_def() {
    fw::WindowDef d;
    d.label = kOverlayLabel;
    d.url = "/#/overlay";
    d.title = "تراكب قورفل — Qorvel Overlay";
    d.width = 260;
    d.height = 330;
    d.decorations = false;
    d.transparent = true;
    d.always_on_top = true;
    d.skip_taskbar = true;
    d.shadow = false;
    d.visible = true;
    d.resizable = true;
    d.page_close_destroys = true;
    return d;
}

Status window_minimize(fw::AppHandle& app) {
    if (!app.has_window(kMainLabel)) return {};
    return app.minimize(kMainLabel);
}

Status window_toggle_maximize(fw::AppHandle& app) {
    if (!app.has_window(kMainLabel)) return {};
    // A failed maximized query counts as not maximized, so the window is maximized.
    auto maximized = app.is_maximized(kMainLabel);
    if (maximized && *maximized) return app.unmaximize(kMainLabel);
    return app.maximize(kMainLabel);
}

// The main window is hidden, not destroyed.
Status window_close(fw::AppHandle& app) {
    if (!app.has_window(kMainLabel)) return {};
    return app.hide(kMainLabel);
}

// show forces the outcome; without it the visibility is flipped, and a failed visibility query
// counts as hidden, so the overlay is shown. Errors from show, unminimize and set_focus are
// ignored. Hiding destroys the overlay later, so the next show builds a new one.
Result<bool> toggle_overlay_window(fw::AppHandle& app, std::optional<bool> show) {
    if (app.has_window(kOverlayLabel)) {
        bool target = true;
        if (show) {
            target = *show;
        } else {
            auto visible = app.is_visible(kOverlayLabel);
            target = !(visible && *visible);
        }
        if (target) {
            (void)app.show(kOverlayLabel);
            (void)app.unminimize(kOverlayLabel);
            (void)app.set_focus(kOverlayLabel);
            return true;
        }
        (void)app.destroy_later(kOverlayLabel);
        return false;
    }
    // Asking to hide an absent overlay returns false and builds nothing.
    if (show && !*show) return false;
    fw::WindowDef def = overlay_window_def();
    std::optional<fw::WindowPlacement> main;
    // A failed placement query leaves main empty, so the framework places the overlay.
    if (auto p = app.placement(kMainLabel)) main = *p;
    def.position = overlay_position(main, {def.width, def.height});
    // Build failure is reported as kOverlayBuildFailed.
    if (!app.create_window(def)) return err(kOverlayBuildFailed);
    (void)app.show(kOverlayLabel);
    (void)app.set_focus(kOverlayLabel);
    return true;
}

// Without an overlay this succeeds and changes nothing.
Status set_overlay_always_on_top(fw::AppHandle& app, bool always_on_top) {
    if (!app.has_window(kOverlayLabel)) return {};
    return app.set_always_on_top(kOverlayLabel, always_on_top);
}

}  // namespace qorvel::commands
