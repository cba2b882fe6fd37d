#pragma once
// Screen and window capture: monitors, the top-level window list and
// captures of either to RGBA. Every query can fail on its own.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "qorvel/core/result.h"
#include "qorvel/platform/image.h"

namespace qorvel::platform {

// Opaque per-backend handles. A window handle is the native one (an X11
// window id, or an HWND widened to 64 bits).
using MonitorHandle = uint64_t;
using WindowHandle = uint64_t;

// Pixels in the X server's own 32-bit layout: byte 0 blue, 1 green, 2 red,
// 3 unused, rows width * 4 bytes apart. In a running share, `data` is null
// when the source has no picture just now (a minimised or unmapped window);
// the source is still there.
struct BgrxFrame {
    uint32_t width = 0;
    uint32_t height = 0;
    const uint8_t* data = nullptr;
};

class ScreenCapture {
public:
    virtual ~ScreenCapture() = default;

    // Monitors in the system's enumeration order.
    virtual Result<std::vector<MonitorHandle>> list_monitors() = 0;
    virtual Result<std::string> monitor_name(MonitorHandle m) = 0;
    virtual Result<uint32_t> monitor_width(MonitorHandle m) = 0;
    virtual Result<uint32_t> monitor_height(MonitorHandle m) = 0;
    virtual Result<RgbaImage> capture_monitor(MonitorHandle m) = 0;
    // The same capture in the server's own BGRX words, without a conversion;
    // valid until the next capture through this object. Only where
    // captures_bgrx() (X11 with the usual 24/32-bit visual).
    virtual bool captures_bgrx() const { return false; }
    virtual Result<BgrxFrame> capture_monitor_bgrx(MonitorHandle) { return err("not available"); }

    // Top-level windows in Z-order, topmost first. Leaves out the program's
    // own windows, windows on another desktop (cloaked), windows without a
    // class name or with an empty frame, the desktop itself, and tool
    // windows (dock/utility/toolbar/menu/splash) without a title. Minimised
    // (X11: _NET_WM_STATE_HIDDEN or iconic) windows stay in the list.
    virtual Result<std::vector<WindowHandle>> list_windows() = 0;
    virtual Result<bool> window_is_minimized(WindowHandle w) = 0;
    // Texts are valid UTF-8 (invalid input bytes become U+FFFD).
    virtual Result<std::string> window_title(WindowHandle w) = 0;
    // The application's display name, else the executable's file name;
    // empty when the owning process cannot be found.
    virtual Result<std::string> window_app_name(WindowHandle w) = 0;
    virtual Result<uint32_t> window_width(WindowHandle w) = 0;
    virtual Result<uint32_t> window_height(WindowHandle w) = 0;
    virtual Result<RgbaImage> capture_window(WindowHandle w) = 0;
};

// How the X11 backend reads pixels: through a shared-memory segment when the
// server offers one (falling back to the socket when it cannot be attached),
// or over the socket only. Win32 ignores it.
enum class CaptureTransport { automatic, socket_only };

// The system's capture backend for this call: X11 on Linux (through
// $DISPLAY), Win32 on Windows. Without a reachable X server (a pure Wayland
// session) both lists fail, so callers see no sources.
std::unique_ptr<ScreenCapture> open_screen_capture(CaptureTransport transport = CaptureTransport::automatic);

// Marks a window of this process that the window manager may not know the
// process of; such windows never appear in list_windows(). Windows whose
// _NET_WM_PID is this process are left out without being registered.
void register_own_window(WindowHandle w);
void unregister_own_window(WindowHandle w);

class SourceCapture {
public:
    virtual ~SourceCapture() = default;
    // The source's current picture, valid until the next call. Fails when the
    // source is gone (the window was destroyed, the monitor was removed).
    virtual Result<BgrxFrame> grab() = 0;
};

// A window's own contents, also where other windows cover it or it reaches
// past the screen's edge (X11: Composite).
Result<std::unique_ptr<SourceCapture>> open_window_capture(WindowHandle w);
// The monitor at this index of list_monitors(), and only its rectangle.
Result<std::unique_ptr<SourceCapture>> open_monitor_capture(uint32_t index);

// Whole first monitor at full resolution. Fails with the backend's text, or
// with "لم يتم العثور على شاشة لالتقاط اللقطة" when no monitor is listed.
Result<RgbaImage> capture_first_monitor();

}  // namespace qorvel::platform
