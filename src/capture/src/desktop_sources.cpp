/*
 * Builds the share-source list for a capture backend: monitors first, with ids screen:N in
 * enumeration order, then windows that pass the filters, and desktop_sources_json wraps each in a
 * JSON array. A failed per-item query takes a default through value_or, and a failed capture or
 * downscale leaves the thumbnail empty, so one bad monitor or window never drops the rest.
 */
#include "qorvel/capture/desktop_sources.h"

#include "qorvel/text/unicode.h"
#include "qorvel/image/preview.h"

namespace qorvel::capture {

Json to_json(const DesktopSource& s) {
    Json j = Json::object();
    j["id"] = s.id;
    j["name"] = s.name;
    j["kind"] = s.kind;
    j["appName"] = s.app_name;
    j["width"] = s.width;
    j["height"] = s.height;
    j["thumbnail"] = s.thumbnail;
    return j;
}

namespace {

template <typename T>
T value_or(Result<T> r, T fallback) {
    return r ? std::move(*r) : std::move(fallback);
}

// Empty when the capture or the downscale fails; smooth picks triangle filtering, used for
// monitors, over the box thumbnail used for windows.
std::string preview_url(Result<platform::RgbaImage> picture, bool smooth) {
    if (!picture) return {};
    auto small = smooth ? image::resize_triangle(*picture, image::kPreviewWidth, image::kPreviewHeight)
                        : image::thumbnail_box(*picture, image::kPreviewWidth, image::kPreviewHeight);
    if (!small) return {};
    return image::thumbnail_data_url(*small);
}

}  // namespace

std::vector<DesktopSource> list_desktop_sources(platform::ScreenCapture& capture) {
    std::vector<DesktopSource> out;

    // A failed monitor listing skips screens only; index counts listed monitors, so the first
    // fallback name ends in 1.
    if (auto monitors = capture.list_monitors()) {
        uint64_t index = 0;
        for (platform::MonitorHandle m : *monitors) {
            DesktopSource s;
            s.width = value_or(capture.monitor_width(m), 1920u);
            s.height = value_or(capture.monitor_height(m), 1080u);
            s.name = value_or(capture.monitor_name(m), "الشاشة " + std::to_string(index + 1));
            s.thumbnail = preview_url(capture.capture_monitor(m), true);
            s.id = "screen:" + std::to_string(index);
            s.kind = "screen";
            s.app_name = "Windows Desktop";
            out.push_back(std::move(s));
            ++index;
        }
    }

    // A failed window listing returns the screens alone.
    auto windows = capture.list_windows();
    if (!windows) return out;
    for (platform::WindowHandle w : *windows) {
        if (value_or(capture.window_is_minimized(w), false)) continue;
        std::string title = value_or(capture.window_title(w), std::string());
        if (text::is_blank(title)) continue;
        std::string app = value_or(capture.window_app_name(w), std::string());
        // A failed size query gives 0, which the minimum-side check rejects.
        const uint32_t width = value_or(capture.window_width(w), 0u);
        const uint32_t height = value_or(capture.window_height(w), 0u);
        if (width < kMinWindowSide || height < kMinWindowSide) continue;
        const std::string lower = text::to_lower_full(title);
        // These filters compare full lowercase forms, so case does not matter.
        if (lower == "program manager") continue;
        if (lower == "settings" && text::to_lower_full(app) == "settings.exe") continue;

        DesktopSource s;
        s.thumbnail = preview_url(capture.capture_window(w), false);
        // Only the low 32 bits of the handle form the id: handle 0x10000002A gives window:42.
        s.id = "window:" + std::to_string(uint32_t(w & 0xFFFFFFFFu));
        s.name = std::move(title);
        s.kind = "window";
        s.app_name = std::move(app);
        s.width = width;
        s.height = height;
        out.push_back(std::move(s));
    }
    return out;
}

Json desktop_sources_json(platform::ScreenCapture& capture) {
    Json arr = Json::array();
    for (const auto& s : list_desktop_sources(capture)) arr.push_back(to_json(s));
    return arr;
}

}  // namespace qorvel::capture
