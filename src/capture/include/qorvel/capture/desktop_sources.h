#pragma once
// Share sources: every monitor, then every shareable window, with previews.
#include <cstdint>
#include <string>

#include "qorvel/core/json.h"
#include "qorvel/platform/capture.h"

namespace qorvel::capture {

struct DesktopSource {
    std::string id;
    std::string name;
    std::string kind;
    std::string app_name;
    uint32_t width = 0;
    uint32_t height = 0;
    std::string thumbnail;
};

Json to_json(const DesktopSource& s);

inline constexpr uint32_t kMinWindowSide = 120;

// Never fails: each failed query takes its default, a failed preview leaves
// the thumbnail empty. Skipped windows are never captured.
std::vector<DesktopSource> list_desktop_sources(platform::ScreenCapture& capture);
Json desktop_sources_json(platform::ScreenCapture& capture);

}  // namespace qorvel::capture
