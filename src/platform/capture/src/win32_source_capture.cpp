// Continuous capture of one window or one monitor for a screen share (GDI).
// A window is read from its own contents (PrintWindow with
// PW_RENDERFULLCONTENT, which the compositor answers from the window's own
// surface even where others cover it), else from its DC, else from the screen
// while nothing covers it; a monitor is read from the screen over its
// rectangle. Both read into one reused top-down 32-bit DIB section: bytes
// blue, green, red, unused; rows width * 4 bytes apart. The mouse pointer is
// drawn in where it lies over the source.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <dwmapi.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "qorvel/platform/capture.h"
#include "win32_source_capture.h"

#ifndef PW_RENDERFULLCONTENT
#define PW_RENDERFULLCONTENT 0x00000002
#endif

namespace qorvel::platform {
namespace {

using win32::WindowRead;

std::string last_error_text(const char* what) {
    return std::string(what) + " failed (" + std::to_string(GetLastError()) + ")";
}

// Rectangles and the screen in physical pixels for this thread, whatever the
// process's DPI awareness, so window, frame and monitor sizes agree with each
// other and with get_desktop_sources (the display mode's size).
class PhysicalPixels {
public:
    PhysicalPixels() {
        using Set = DPI_AWARENESS_CONTEXT(WINAPI*)(DPI_AWARENESS_CONTEXT);
        // Looked up: Windows 10 before 1607 lacks it.
        static const Set set = reinterpret_cast<Set>(reinterpret_cast<void (*)()>(
            GetProcAddress(GetModuleHandleW(L"user32.dll"), "SetThreadDpiAwarenessContext")));
        if (set) set_ = set, old_ = set(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
    }
    PhysicalPixels(const PhysicalPixels&) = delete;
    PhysicalPixels& operator=(const PhysicalPixels&) = delete;
    ~PhysicalPixels() {
        if (set_ && old_) set_(old_);
    }

private:
    DPI_AWARENESS_CONTEXT(WINAPI* set_)(DPI_AWARENESS_CONTEXT) = nullptr;
    DPI_AWARENESS_CONTEXT old_ = nullptr;
};

bool cloaked(HWND h) {
    DWORD value = 0;
    return SUCCEEDED(DwmGetWindowAttribute(h, DWMWA_CLOAKED, &value, sizeof value)) && value != 0;
}

// The window's visible frame (without the invisible resize borders), within
// its window rectangle; the window rectangle where the compositor does not say.
RECT visible_frame(HWND h, const RECT& window) {
    RECT frame{}, out{};
    if (SUCCEEDED(DwmGetWindowAttribute(h, DWMWA_EXTENDED_FRAME_BOUNDS, &frame, sizeof frame)) &&
        IntersectRect(&out, &frame, &window))
        return out;
    return window;
}

// Whether a shown window above `h` in the Z-order overlaps `area`.
bool covered(HWND h, const RECT& area) {
    int guard = 0;
    for (HWND p = GetWindow(h, GW_HWNDPREV); p && guard < 100000; p = GetWindow(p, GW_HWNDPREV), ++guard) {
        if (!IsWindowVisible(p) || IsIconic(p) || cloaked(p)) continue;
        RECT r{}, overlap{};
        if (!GetWindowRect(p, &r)) continue;
        r = visible_frame(p, r);
        if (IntersectRect(&overlap, &r, &area)) return true;
    }
    return false;
}

// The mouse pointer drawn into a picture whose top-left is at `origin` on the
// screen, when it lies inside `area` (screen coordinates), as the user sees it.
class Pointer {
public:
    void draw(HDC dc, POINT origin, const RECT& area) {
        CURSORINFO ci{};
        ci.cbSize = sizeof ci;
        if (!GetCursorInfo(&ci) || !(ci.flags & CURSOR_SHOWING) || !ci.hCursor || !PtInRect(&area, ci.ptScreenPos))
            return;
        if (ci.hCursor != cursor_) {
            // A shape this process cannot read (Wine keeps cursors per
            // process) is shown as the standard arrow.
            HCURSOR shape = ci.hCursor;
            ICONINFO ii{};
            if (!GetIconInfo(shape, &ii)) {
                shape = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
                if (!shape || !GetIconInfo(shape, &ii)) return;
            }
            if (ii.hbmMask) DeleteObject(ii.hbmMask);
            if (ii.hbmColor) DeleteObject(ii.hbmColor);
            cursor_ = ci.hCursor;
            shape_ = shape;
            hotspot_ = POINT{LONG(ii.xHotspot), LONG(ii.yHotspot)};
        }
        DrawIconEx(dc, ci.ptScreenPos.x - hotspot_.x - origin.x, ci.ptScreenPos.y - hotspot_.y - origin.y, shape_, 0, 0,
                   0, nullptr, DI_NORMAL);
    }

private:
    HCURSOR cursor_ = nullptr;  // the pointer's handle, and what is drawn for it
    HCURSOR shape_ = nullptr;
    POINT hotspot_{};
};

// A memory DC with a top-down 32-bit DIB section, kept while the size stays.
class Dib {
public:
    Dib() = default;
    Dib(const Dib&) = delete;
    Dib& operator=(const Dib&) = delete;
    ~Dib() {
        release();
        if (dc_) DeleteDC(dc_);
    }

    bool ensure(int w, int h) {
        if (!dc_) dc_ = CreateCompatibleDC(nullptr);
        if (!dc_) return false;
        if (bitmap_ && w == width_ && h == height_) return true;
        release();
        BITMAPINFO bi{};
        bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        bi.bmiHeader.biWidth = w;
        bi.bmiHeader.biHeight = -h;  // negative: rows top to bottom
        bi.bmiHeader.biPlanes = 1;
        bi.bmiHeader.biBitCount = 32;  // rows are always whole DWORDs: stride w * 4
        bi.bmiHeader.biCompression = BI_RGB;
        void* bits = nullptr;
        bitmap_ = CreateDIBSection(dc_, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
        if (!bitmap_ || !bits) {
            if (bitmap_) DeleteObject(bitmap_);
            bitmap_ = nullptr;
            return false;
        }
        old_ = SelectObject(dc_, bitmap_);
        bits_ = static_cast<uint8_t*>(bits);
        width_ = w;
        height_ = h;
        return true;
    }

    HDC dc() const { return dc_; }
    uint8_t* bits() const { return bits_; }
    size_t bytes() const { return size_t(width_) * height_ * 4; }

    // A grid of pixels in the w x h area at (x, y) set to a value no drawing
    // leaves behind (GDI writes 0 into the fourth byte, the compositor 255),
    // and whether any of them changed since; those that did not turn black.
    void mark(int x, int y, int w, int h) {
        each_mark(x, y, w, h, [](uint32_t& p) { p = kMark; });
    }
    bool drawn(int x, int y, int w, int h) {
        bool changed = false;
        each_mark(x, y, w, h, [&](uint32_t& p) {
            if (p != kMark)
                changed = true;
            else
                p = 0;
        });
        return changed;
    }

    // Moves the w x h area at (x, y) to the start, rows w * 4 bytes apart.
    // Each row only moves towards the start, so it works in place.
    uint8_t* crop(int x, int y, int w, int h) {
        if (x == 0 && w == width_) return bits_ + size_t(y) * width_ * 4;
        for (int row = 0; row < h; ++row)
            std::memmove(bits_ + size_t(row) * w * 4, bits_ + (size_t(row + y) * width_ + x) * 4, size_t(w) * 4);
        return bits_;
    }

private:
    static constexpr uint32_t kMark = 0x5AC33CA5u;

    template <typename F>
    void each_mark(int x, int y, int w, int h, F f) {
        for (int j = 0; j < 8; ++j)
            for (int i = 0; i < 8; ++i) {
                const int px = x + (2 * i + 1) * w / 16, py = y + (2 * j + 1) * h / 16;
                uint32_t v;
                uint8_t* at = bits_ + (size_t(py) * width_ + px) * 4;
                std::memcpy(&v, at, 4);
                f(v);
                std::memcpy(at, &v, 4);
            }
    }

    void release() {
        if (!bitmap_) return;
        SelectObject(dc_, old_);
        DeleteObject(bitmap_);
        bitmap_ = nullptr;
        bits_ = nullptr;
        width_ = height_ = 0;
    }

    HDC dc_ = nullptr;
    HBITMAP bitmap_ = nullptr;
    HGDIOBJ old_ = nullptr;
    uint8_t* bits_ = nullptr;
    int width_ = 0;
    int height_ = 0;
};

class WindowSource final : public SourceCapture {
public:
    Status open(WindowHandle id, WindowRead first) {
        const std::string name = std::to_string(id);
        if (id == 0 || id > 0xFFFFFFFFu) return err("no window " + name);
        hwnd_ = win32::window_from_id(id);
        if (!IsWindow(hwnd_)) return err("no window " + name);
        if (hwnd_ == GetDesktopWindow() || GetAncestor(hwnd_, GA_ROOT) != hwnd_)
            return err("window " + name + " is not a top-level window");
        thread_ = GetWindowThreadProcessId(hwnd_, &process_);
        if (!thread_) return err("no window " + name);
        first_ = first;
        // PrintWindow makes the window's thread draw: one of this process's
        // own threads could be waiting for the share to stop.
        if (process_ == GetCurrentProcessId() && thread_ != GetCurrentThreadId() && first_ == WindowRead::own_contents)
            first_ = WindowRead::window_dc;
        return {};
    }

    Result<BgrxFrame> grab() override {
        if (gone()) return err("the shared window was closed");
        PhysicalPixels physical;
        // Minimised, hidden or on another virtual desktop: no picture for now.
        if (IsIconic(hwnd_) || !IsWindowVisible(hwnd_) || cloaked(hwnd_)) return BgrxFrame{};
        RECT window{};
        if (!GetWindowRect(hwnd_, &window)) {
            if (gone()) return err("the shared window was closed");
            return BgrxFrame{};
        }
        // Its size now: a resized window is sent at its new size.
        const RECT frame = visible_frame(hwnd_, window);
        const int ww = window.right - window.left, wh = window.bottom - window.top;
        const int fw = frame.right - frame.left, fh = frame.bottom - frame.top;
        if (fw <= 0 || fh <= 0) return BgrxFrame{};
        const int dx = frame.left - window.left, dy = frame.top - window.top;
        for (int way = int(first_); way <= int(WindowRead::screen); ++way) {
            const uint8_t* px = nullptr;
            switch (WindowRead(way)) {
                case WindowRead::own_contents:
                    // A window that does not answer would hold this thread.
                    if (IsHungAppWindow(hwnd_) || !dib_.ensure(ww, wh)) break;
                    // PrintWindow can report success with nothing drawn (a window
                    // that does not answer WM_PRINT): marked pixels that stay as
                    // they were send it on to the next way.
                    dib_.mark(dx, dy, fw, fh);
                    if (PrintWindow(hwnd_, dib_.dc(), PW_RENDERFULLCONTENT)) {
                        GdiFlush();
                        if (dib_.drawn(dx, dy, fw, fh)) {
                            pointer_.draw(dib_.dc(), POINT{window.left, window.top}, frame);
                            GdiFlush();
                            px = dib_.crop(dx, dy, fw, fh);
                        }
                    }
                    break;
                case WindowRead::window_dc:
                    if (HDC dc = GetWindowDC(hwnd_)) {
                        if (dib_.ensure(fw, fh) && BitBlt(dib_.dc(), 0, 0, fw, fh, dc, dx, dy, SRCCOPY)) {
                            pointer_.draw(dib_.dc(), POINT{frame.left, frame.top}, frame);
                            GdiFlush();
                            px = dib_.bits();
                        }
                        ReleaseDC(hwnd_, dc);
                    }
                    break;
                case WindowRead::screen:
                    // The screen shows whatever lies on top: only an uncovered
                    // window is read from it, so no other window is ever sent.
                    if (covered(hwnd_, frame)) break;
                    // Only what lies on the screen; parts past its edge stay black.
                    const RECT desktop{GetSystemMetrics(SM_XVIRTUALSCREEN), GetSystemMetrics(SM_YVIRTUALSCREEN),
                                       GetSystemMetrics(SM_XVIRTUALSCREEN) + GetSystemMetrics(SM_CXVIRTUALSCREEN),
                                       GetSystemMetrics(SM_YVIRTUALSCREEN) + GetSystemMetrics(SM_CYVIRTUALSCREEN)};
                    RECT shown{};
                    if (!IntersectRect(&shown, &frame, &desktop)) break;
                    if (HDC screen = GetDC(nullptr)) {
                        if (dib_.ensure(fw, fh)) {
                            std::memset(dib_.bits(), 0, dib_.bytes());
                            if (BitBlt(dib_.dc(), shown.left - frame.left, shown.top - frame.top,
                                       shown.right - shown.left, shown.bottom - shown.top, screen, shown.left,
                                       shown.top, SRCCOPY | CAPTUREBLT)) {
                                pointer_.draw(dib_.dc(), POINT{frame.left, frame.top}, frame);
                                GdiFlush();
                                px = dib_.bits();
                            }
                        }
                        ReleaseDC(nullptr, screen);
                    }
                    break;
            }
            if (px) return BgrxFrame{uint32_t(fw), uint32_t(fh), px};
        }
        return BgrxFrame{};
    }

private:
    // Destroyed, or its handle already reused by a window of another thread.
    bool gone() const {
        DWORD process = 0;
        return !IsWindow(hwnd_) || GetWindowThreadProcessId(hwnd_, &process) != thread_ || process != process_;
    }

    HWND hwnd_ = nullptr;
    DWORD thread_ = 0;
    DWORD process_ = 0;
    WindowRead first_ = WindowRead::own_contents;
    Dib dib_;
    Pointer pointer_;
};

class MonitorSource final : public SourceCapture {
public:
    explicit MonitorSource(win32::MonitorList list) : monitors_(std::move(list)) {}

    Status open(uint32_t index) {
        auto list = monitors_();
        if (!list) return err(last_error_text("EnumDisplayMonitors"));
        if (index >= list->size())
            return err("no monitor " + std::to_string(index) + " (" + std::to_string(list->size()) + " connected)");
        index_ = index;
        device_ = (*list)[index].device;
        return {};
    }

    Result<BgrxFrame> grab() override {
        // Found again each time by its device name: a monitor that is
        // unplugged ends the share instead of showing another one.
        auto list = monitors_();
        if (!list) return BgrxFrame{};
        const win32::MonitorArea* mon = nullptr;
        for (size_t i = 0; i < list->size(); ++i)
            if ((*list)[i].device == device_ && (!device_.empty() || i == index_)) mon = &(*list)[i];
        if (!mon) return err("the shared monitor was disconnected");
        const RECT& r = mon->rect;
        const int w = r.right - r.left, h = r.bottom - r.top;
        if (w <= 0 || h <= 0 || !dib_.ensure(w, h)) return BgrxFrame{};
        PhysicalPixels physical;
        HDC screen = GetDC(nullptr);
        if (!screen) return BgrxFrame{};
        const BOOL ok = BitBlt(dib_.dc(), 0, 0, w, h, screen, r.left, r.top, SRCCOPY | CAPTUREBLT);
        ReleaseDC(nullptr, screen);
        if (!ok) return BgrxFrame{};
        pointer_.draw(dib_.dc(), POINT{r.left, r.top}, r);
        GdiFlush();
        return BgrxFrame{uint32_t(w), uint32_t(h), dib_.bits()};
    }

private:
    win32::MonitorList monitors_;
    uint32_t index_ = 0;
    std::wstring device_;
    Dib dib_;
    Pointer pointer_;
};

}  // namespace

namespace win32 {
Result<std::unique_ptr<SourceCapture>> open_window_capture_from(WindowHandle w, WindowRead first) {
    auto source = std::make_unique<WindowSource>();
    if (auto s = source->open(w, first); !s) return err(s.error());
    return std::unique_ptr<SourceCapture>(std::move(source));
}

HWND window_from_id(WindowHandle w) { return reinterpret_cast<HWND>(intptr_t(int32_t(uint32_t(w)))); }

std::optional<std::vector<MonitorArea>> display_monitors() {
    PhysicalPixels physical;
    std::vector<HMONITOR> handles;
    if (!EnumDisplayMonitors(
            nullptr, nullptr,
            [](HMONITOR m, HDC, LPRECT, LPARAM p) -> BOOL {
                reinterpret_cast<std::vector<HMONITOR>*>(p)->push_back(m);
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&handles)))
        return std::nullopt;
    std::vector<MonitorArea> out;
    for (HMONITOR m : handles) {
        MONITORINFOEXW info{};
        info.cbSize = sizeof info;
        if (!GetMonitorInfoW(m, &info)) info.szDevice[0] = L'\0', info.rcMonitor = RECT{};
        out.push_back(MonitorArea{std::wstring(info.szDevice, wcsnlen(info.szDevice, CCHDEVICENAME)), info.rcMonitor});
    }
    return out;
}

Result<std::unique_ptr<SourceCapture>> open_monitor_capture_from(uint32_t index, MonitorList list) {
    auto source = std::make_unique<MonitorSource>(std::move(list));
    if (auto s = source->open(index); !s) return err(s.error());
    return std::unique_ptr<SourceCapture>(std::move(source));
}
}  // namespace win32

Result<std::unique_ptr<SourceCapture>> open_window_capture(WindowHandle w) {
    return win32::open_window_capture_from(w, WindowRead::own_contents);
}

Result<std::unique_ptr<SourceCapture>> open_monitor_capture(uint32_t index) {
    return win32::open_monitor_capture_from(index, win32::display_monitors);
}

}  // namespace qorvel::platform
