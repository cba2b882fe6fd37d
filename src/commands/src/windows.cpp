#include "qorvel/commands/windows.h"

namespace qorvel::commands {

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
    auto maximized = app.is_maximized(kMainLabel);
    if (maximized && *maximized) return app.unmaximize(kMainLabel);
    return app.maximize(kMainLabel);
}

Status window_close(fw::AppHandle& app) {
    if (!app.has_window(kMainLabel)) return {};
    return app.hide(kMainLabel);
}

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
    if (show && !*show) return false;
    if (!app.create_window(overlay_window_def())) return err(kOverlayBuildFailed);
    (void)app.show(kOverlayLabel);
    (void)app.set_focus(kOverlayLabel);
    return true;
}

Status set_overlay_always_on_top(fw::AppHandle& app, bool always_on_top) {
    if (!app.has_window(kOverlayLabel)) return {};
    return app.set_always_on_top(kOverlayLabel, always_on_top);
}

}  // namespace qorvel::commands
