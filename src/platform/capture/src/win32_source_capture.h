#pragma once
// Internals of the Win32 share capture that the tests reach.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include "qorvel/platform/capture.h"

namespace qorvel::platform::win32 {

// How a window's picture is read, best first; each frame tries them in this
// order from the first one allowed.
enum class WindowRead {
    own_contents,  // PrintWindow with PW_RENDERFULLCONTENT: also where covered
    window_dc,     // BitBlt from the window's DC (its own surface under DWM)
    screen,        // BitBlt from the screen, only while nothing covers it
};

// The window of a desktop-source id, which holds the handle's low 32 bits:
// on 64-bit Windows window handles are 32-bit values, sign-extended.
HWND window_from_id(WindowHandle w);

// open_window_capture() starting at `first` (tests force the fallbacks).
Result<std::unique_ptr<SourceCapture>> open_window_capture_from(WindowHandle w, WindowRead first);

// A display monitor as the share sees it: its device name and rectangle.
struct MonitorArea {
    std::wstring device;
    RECT rect;
};
// The monitors in EnumDisplayMonitors' order; nothing when that fails.
using MonitorList = std::function<std::optional<std::vector<MonitorArea>>()>;
std::optional<std::vector<MonitorArea>> display_monitors();

// open_monitor_capture() over another list of monitors (tests script one).
Result<std::unique_ptr<SourceCapture>> open_monitor_capture_from(uint32_t index, MonitorList list);

}  // namespace qorvel::platform::win32
