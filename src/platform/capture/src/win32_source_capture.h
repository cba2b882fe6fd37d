#pragma once
// Internals of the Win32 share capture that the tests reach.
#include <memory>

#include "qorvel/platform/capture.h"

namespace qorvel::platform::win32 {

// How a window's picture is read, best first; each frame tries them in this
// order from the first one allowed.
enum class WindowRead {
    own_contents,  // PrintWindow with PW_RENDERFULLCONTENT: also where covered
    window_dc,     // BitBlt from the window's DC (its own surface under DWM)
    screen,        // BitBlt from the screen, only while nothing covers it
};

// open_window_capture() starting at `first` (tests force the fallbacks).
Result<std::unique_ptr<SourceCapture>> open_window_capture_from(WindowHandle w, WindowRead first);

}  // namespace qorvel::platform::win32
