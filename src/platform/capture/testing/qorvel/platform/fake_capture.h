/*
 * Provides a ScreenCapture whose answers come from public fields that a test fills in. The two
 * list calls either fail with the stored error string or report the scripted entries. Monitor
 * handles are positions in monitors, while window handles are the handle fields of windows,
 * matched through find. Every per-item query hands back the stored Result as it is, so putting an
 * error into one field makes only that query fail. capture_window appends each requested handle to
 * captured_windows, so a test can check which windows were captured and in what order.
 */
#pragma once
// Scripted capture backend for tests: every query's answer, failures included.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "qorvel/platform/capture.h"

namespace qorvel::platform {

// Builds a w x h opaque image of one colour, four bytes per pixel in r, g, b, alpha order; 64 x 36
// gives 9216 bytes. The byte count is computed in size_t.
inline RgbaImage solid_image(uint32_t w, uint32_t h, uint8_t r = 40, uint8_t g = 120, uint8_t b = 200) {
    RgbaImage img;
    img.width = w;
    img.height = h;
    img.rgba.resize(size_t(w) * h * 4);
    for (size_t i = 0; i < img.rgba.size(); i += 4) {
        img.rgba[i] = r;
        img.rgba[i + 1] = g;
        img.rgba[i + 2] = b;
        img.rgba[i + 3] = 255;
    }
    return img;
}

struct FakeMonitor {
    Result<std::string> name = std::string("Fake monitor");
    Result<uint32_t> width = 1920u;
    Result<uint32_t> height = 1080u;
    Result<RgbaImage> image = solid_image(64, 36);
};

struct FakeWindow {
    WindowHandle handle = 1;
    Result<bool> minimized = false;
    Result<std::string> title = std::string("Window");
    Result<std::string> app = std::string("App");
    Result<uint32_t> width = 800u;
    Result<uint32_t> height = 600u;
    Result<RgbaImage> image = solid_image(80, 60);
};

class FakeCapture final : public ScreenCapture {
public:
    std::optional<std::string> monitors_error;
    std::vector<FakeMonitor> monitors;
    std::optional<std::string> windows_error;
    std::vector<FakeWindow> windows;  // topmost first
    std::vector<WindowHandle> captured_windows;

    Result<std::vector<MonitorHandle>> list_monitors() override {
        if (monitors_error) return err(*monitors_error);
        std::vector<MonitorHandle> out;
        // Handles are just 0..n-1, which is why the monitor queries below index monitors with
        // them; at() throws std::out_of_range for a handle past the end.
        for (size_t i = 0; i < monitors.size(); ++i) out.push_back(i);
        return out;
    }
    Result<std::string> monitor_name(MonitorHandle m) override { return monitors.at(m).name; }
    Result<uint32_t> monitor_width(MonitorHandle m) override { return monitors.at(m).width; }
    Result<uint32_t> monitor_height(MonitorHandle m) override { return monitors.at(m).height; }
    Result<RgbaImage> capture_monitor(MonitorHandle m) override { return monitors.at(m).image; }

    Result<std::vector<WindowHandle>> list_windows() override {
        if (windows_error) return err(*windows_error);
        std::vector<WindowHandle> out;
        for (const auto& w : windows) out.push_back(w.handle);
        return out;
    }
    Result<bool> window_is_minimized(WindowHandle w) override { return find(w).minimized; }
    Result<std::string> window_title(WindowHandle w) override { return find(w).title; }
    Result<std::string> window_app_name(WindowHandle w) override { return find(w).app; }
    Result<uint32_t> window_width(WindowHandle w) override { return find(w).width; }
    Result<uint32_t> window_height(WindowHandle w) override { return find(w).height; }
    Result<RgbaImage> capture_window(WindowHandle w) override {
        // The handle is recorded before the lookup, so a window whose image is an error is still
        // counted.
        captured_windows.push_back(w);
        return find(w).image;
    }

    // Returns the first window with handle h, so with duplicate handles the later ones are never
    // reached. Callers must pass a handle present in windows.
    FakeWindow& find(WindowHandle h) {
        auto it = std::find_if(windows.begin(), windows.end(), [&](const FakeWindow& w) { return w.handle == h; });
        return *it;
    }
};

}  // namespace qorvel::platform
