// Win32 backend: display monitors, EnumWindows with DWM cloaking and frame
// bounds, version resources for application names, GDI captures.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <dwmapi.h>

#include <optional>
#include <string>
#include <vector>

#include "own_windows.h"
#include "qorvel/platform/capture.h"
#include "win32_rules.h"
#include "win32_source_capture.h"

#ifndef PW_RENDERFULLCONTENT
// Defined here when the SDK headers lack it, so PrintWindow can still ask for the window's full
// rendered content.
#define PW_RENDERFULLCONTENT 0x00000002
#endif

namespace qorvel::platform {
namespace {

// The first call measures the output and the second fills it. Because len is explicit, no
// terminator is counted or written.
std::string to_utf8(const wchar_t* s, int len) {
    if (len <= 0) return {};
    int n = WideCharToMultiByte(CP_UTF8, 0, s, len, nullptr, 0, nullptr, nullptr);
    std::string out(size_t(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, s, len, out.data(), n, nullptr, nullptr);
    return out;
}
std::string to_utf8(const std::wstring& s) { return to_utf8(s.data(), int(s.size())); }
// Relies on wchar_t being 16 bits on Windows, the same size as char16_t.
std::string to_utf8(const std::u16string& s) {
    return to_utf8(reinterpret_cast<const wchar_t*>(s.data()), int(s.size()));
}

// Reads the thread's last error code, so it has to run before any other API call can overwrite
// that code.
std::string last_error_text(const char* what) {
    return std::string(what) + " failed (" + std::to_string(GetLastError()) + ")";
}

// Also a desktop-source id's low 32 bits (the share's consent asks for the title).
HWND hwnd_of(WindowHandle w) { return win32::window_from_id(w); }

// DWM's extended frame bounds leave out the invisible resize borders that GetWindowRect includes.
// Returns nullopt when DWM cannot report them.
std::optional<RECT> frame_bounds(HWND hwnd) {
    RECT r{};
    if (FAILED(DwmGetWindowAttribute(hwnd, DWMWA_EXTENDED_FRAME_BOUNDS, &r, sizeof r))) return std::nullopt;
    return r;
}

// Copies a GDI device context's area into RGBA.
Result<RgbaImage> grab(HDC source, int x, int y, int w, int h, HWND print_window = nullptr) {
    // Zero or negative sizes come from empty or inverted rectangles.
    if (w <= 0 || h <= 0) return err("empty capture area");
    HDC mem = CreateCompatibleDC(source);
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bi.bmiHeader.biWidth = w;
    // A negative height makes the DIB top-down, so row 0 is the top row and the copy below needs
    // no flip.
    bi.bmiHeader.biHeight = -h;  // top-down
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP dib = CreateDIBSection(mem, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    // Releases whichever of the two objects was created before returning the error.
    if (!mem || !dib) {
        if (dib) DeleteObject(dib);
        if (mem) DeleteDC(mem);
        return err("cannot allocate capture bitmap");
    }
    HGDIOBJ old = SelectObject(mem, dib);
    // PrintWindow has the window render itself, so parts covered by other windows still appear.
    // BitBlt copies what is on screen, and CAPTUREBLT adds layered windows.
    BOOL ok = print_window ? PrintWindow(print_window, mem, PW_RENDERFULLCONTENT)
                           : BitBlt(mem, 0, 0, w, h, source, x, y, SRCCOPY | CAPTUREBLT);
    // The error text is built right away, while GetLastError still holds the failed call's code; a
    // successful copy replaces it.
    Result<RgbaImage> out = err(last_error_text(print_window ? "PrintWindow" : "BitBlt"));
    if (ok) {
        // Makes GDI finish writing into the DIB before its bits are read.
        GdiFlush();
        RgbaImage img;
        img.width = uint32_t(w);
        img.height = uint32_t(h);
        img.rgba.resize(size_t(w) * h * 4);
        const auto* src = static_cast<const uint8_t*>(bits);
        // Alpha is set to 255 because GDI leaves the fourth byte undefined.
        for (size_t i = 0; i < size_t(w) * h; ++i) {  // BGRA -> RGBA
            img.rgba[i * 4 + 0] = src[i * 4 + 2];
            img.rgba[i * 4 + 1] = src[i * 4 + 1];
            img.rgba[i * 4 + 2] = src[i * 4 + 0];
            img.rgba[i * 4 + 3] = 255;
        }
        out = std::move(img);
    }
    // The original bitmap is put back into the DC first, because a bitmap that is still selected
    // into a DC cannot be deleted.
    SelectObject(mem, old);
    DeleteObject(dib);
    DeleteDC(mem);
    return out;
}

class Win32Capture final : public ScreenCapture {
public:
    Result<std::vector<MonitorHandle>> list_monitors() override {
        // The callback collects handles through the LPARAM pointer, and returning TRUE continues
        // the enumeration.
        std::vector<HMONITOR> found;
        if (!EnumDisplayMonitors(
                nullptr, nullptr,
                [](HMONITOR m, HDC, LPRECT, LPARAM p) -> BOOL {
                    reinterpret_cast<std::vector<HMONITOR>*>(p)->push_back(m);
                    return TRUE;
                },
                reinterpret_cast<LPARAM>(&found)))
            return err(last_error_text("EnumDisplayMonitors"));
        std::vector<MonitorHandle> out;
        // Widens each HMONITOR to 64 bits to make the opaque handle; the other methods cast it
        // back.
        for (HMONITOR m : found) out.push_back(reinterpret_cast<uintptr_t>(m));
        return out;
    }

    Result<std::string> monitor_name(MonitorHandle m) override {
        MONITORINFOEXW info{};
        info.cbSize = sizeof info;
        if (!GetMonitorInfoW(reinterpret_cast<HMONITOR>(m), &info)) return err(last_error_text("GetMonitorInfoW"));
        // szDevice is a fixed array, and wcsnlen bounds the length even if the array holds no
        // terminator.
        return to_utf8(info.szDevice, int(wcsnlen(info.szDevice, CCHDEVICENAME)));
    }

    Result<uint32_t> monitor_width(MonitorHandle m) override {
        // Reads the current display mode's dmPelsWidth, not the rcMonitor rectangle that
        // capture_monitor copies.
        auto mode = current_mode(m);
        if (!mode) return err(mode.error());
        return uint32_t(mode->dmPelsWidth);
    }

    Result<uint32_t> monitor_height(MonitorHandle m) override {
        auto mode = current_mode(m);
        if (!mode) return err(mode.error());
        return uint32_t(mode->dmPelsHeight);
    }

    Result<RgbaImage> capture_monitor(MonitorHandle m) override {
        MONITORINFOEXW info{};
        info.cbSize = sizeof info;
        if (!GetMonitorInfoW(reinterpret_cast<HMONITOR>(m), &info)) return err(last_error_text("GetMonitorInfoW"));
        // Grabs from the whole screen's DC at the monitor's rectangle, whose left and top can be
        // negative for monitors left of or above the primary one.
        HDC screen = GetDC(nullptr);
        if (!screen) return err(last_error_text("GetDC"));
        const RECT& r = info.rcMonitor;
        auto img = grab(screen, r.left, r.top, r.right - r.left, r.bottom - r.top);
        // The DC is released whether the grab succeeded or not.
        ReleaseDC(nullptr, screen);
        return img;
    }

    Result<std::vector<WindowHandle>> list_windows() override {
        // EnumWindows gives top-level windows in Z-order, topmost first, and the filter below
        // keeps that order.
        std::vector<HWND> all;
        if (!EnumWindows(
                [](HWND h, LPARAM p) -> BOOL {
                    reinterpret_cast<std::vector<HWND>*>(p)->push_back(h);
                    return TRUE;
                },
                reinterpret_cast<LPARAM>(&all)))
            return err(last_error_text("EnumWindows"));
        const DWORD own_pid = GetCurrentProcessId();
        std::vector<WindowHandle> out;
        for (HWND h : all) {
            // Gathers facts about each window and leaves the keep-or-drop decision to
            // win32::keep_window.
            win32::WindowFacts f;
            f.visible = IsWindowVisible(h) != FALSE;
            wchar_t cls[256];
            int n = GetClassNameW(h, cls, 256);
            // GetClassNameW returns 0 on failure, which leaves the class name empty.
            f.class_name.assign(reinterpret_cast<const char16_t*>(cls), size_t(n > 0 ? n : 0));
            DWORD pid = 0;
            GetWindowThreadProcessId(h, &pid);
            // A window counts as the program's own if it belongs to this process or was registered
            // explicitly.
            f.own_process = pid == own_pid || is_registered_own_window(reinterpret_cast<uintptr_t>(h));
            DWORD cloaked = 0;
            // Cloaking covers windows on other virtual desktops; a failed query counts as not
            // cloaked.
            f.cloaked = SUCCEEDED(DwmGetWindowAttribute(h, DWMWA_CLOAKED, &cloaked, sizeof cloaked)) && cloaked != 0;
            auto r = frame_bounds(h);
            f.frame_readable = r.has_value();
            // An unreadable frame counts as empty as well as unreadable.
            f.frame_empty = !r || r->right <= r->left || r->bottom <= r->top;
            f.tool_window = (GetWindowLongPtrW(h, GWL_EXSTYLE) & WS_EX_TOOLWINDOW) != 0;
            f.has_title = GetWindowTextLengthW(h) > 0;
            if (win32::keep_window(f)) out.push_back(reinterpret_cast<uintptr_t>(h));
        }
        return out;
    }

    Result<bool> window_is_minimized(WindowHandle w) override {
        // IsWindow guards against a listed window that was destroyed before this call.
        if (!IsWindow(hwnd_of(w))) return err("window is gone");
        return IsIconic(hwnd_of(w)) != FALSE;
    }

    Result<std::string> window_title(WindowHandle w) override {
        HWND h = hwnd_of(w);
        if (!IsWindow(h)) return err("window is gone");
        int len = GetWindowTextLengthW(h);
        // Allows one extra character for the terminator that GetWindowTextW writes. The text is
        // then trimmed to the count actually copied, since the title can shrink between the two
        // calls.
        std::wstring text(size_t(len) + 1, L'\0');
        int got = GetWindowTextW(h, text.data(), len + 1);
        text.resize(size_t(got > 0 ? got : 0));
        return to_utf8(text);
    }

    Result<std::string> window_app_name(WindowHandle w) override {
        DWORD pid = 0;
        // GetWindowThreadProcessId returns 0 for an invalid window, which becomes an error. A
        // process that cannot be opened gives an empty name instead.
        if (!GetWindowThreadProcessId(hwnd_of(w), &pid)) return err(last_error_text("GetWindowThreadProcessId"));
        HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
        if (!process) return std::string();
        // 32768 wide characters covers the longest extended-length path; size is updated to the
        // number of characters written.
        std::wstring path(32768, L'\0');
        DWORD size = DWORD(path.size());
        BOOL ok = QueryFullProcessImageNameW(process, 0, path.data(), &size);
        CloseHandle(process);
        if (!ok) return std::string();
        path.resize(size);
        // Prefers the name from the version resource and falls back to the file name from the
        // path.
        if (auto described = version_name(path)) return to_utf8(*described);
        return to_utf8(
            win32::file_name_of(std::u16string(reinterpret_cast<const char16_t*>(path.data()), path.size())));
    }

    Result<uint32_t> window_width(WindowHandle w) override {
        auto r = frame_bounds(hwnd_of(w));
        // An inverted rectangle is rejected, while an empty one gives 0.
        if (!r || r->right < r->left) return err("window frame unavailable");
        return uint32_t(r->right - r->left);
    }

    Result<uint32_t> window_height(WindowHandle w) override {
        auto r = frame_bounds(hwnd_of(w));
        if (!r || r->bottom < r->top) return err("window frame unavailable");
        return uint32_t(r->bottom - r->top);
    }

    Result<RgbaImage> capture_window(WindowHandle w) override {
        HWND h = hwnd_of(w);
        RECT r{};
        // Uses GetWindowRect rather than the DWM frame bounds, so the bitmap includes the
        // invisible borders and can be larger than window_width and window_height report.
        if (!GetWindowRect(h, &r)) return err(last_error_text("GetWindowRect"));
        HDC dc = GetWindowDC(h);
        if (!dc) return err(last_error_text("GetWindowDC"));
        // With a window given, grab ignores x and y and has the window render into the bitmap.
        auto img = grab(dc, 0, 0, r.right - r.left, r.bottom - r.top, h);
        ReleaseDC(h, dc);
        return img;
    }

private:
    Result<DEVMODEW> current_mode(MonitorHandle m) {
        MONITORINFOEXW info{};
        info.cbSize = sizeof info;
        if (!GetMonitorInfoW(reinterpret_cast<HMONITOR>(m), &info)) return err(last_error_text("GetMonitorInfoW"));
        DEVMODEW mode{};
        mode.dmSize = sizeof mode;
        // ENUM_CURRENT_SETTINGS asks for the mode in use now, not the one saved in the registry.
        if (!EnumDisplaySettingsW(info.szDevice, ENUM_CURRENT_SETTINGS, &mode))
            return err(last_error_text("EnumDisplaySettingsW"));
        return mode;
    }

    static std::optional<std::u16string> version_name(const std::wstring& exe) {
        DWORD ignored = 0;
        // A size of 0 means the file has no version resource or cannot be read.
        DWORD size = GetFileVersionInfoSizeW(exe.c_str(), &ignored);
        if (size == 0) return std::nullopt;
        std::vector<uint8_t> data(size);
        if (!GetFileVersionInfoW(exe.c_str(), 0, size, data.data())) return std::nullopt;
        struct LangCodepage {
            WORD language;
            WORD codepage;
        };
        LangCodepage* table = nullptr;
        UINT bytes = 0;
        std::vector<std::pair<uint16_t, uint16_t>> translations;
        // The Translation table holds 4-byte language and codepage pairs. When it is absent,
        // translations stays empty and first_version_value decides what to query.
        if (VerQueryValueW(data.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&table), &bytes))
            for (UINT i = 0; i < bytes / sizeof(LangCodepage); ++i)
                translations.emplace_back(table[i].language, table[i].codepage);
        // Each query string is looked up with VerQueryValueW. The reported length can include the
        // terminating null, so trailing nulls are stripped.
        return win32::first_version_value(
            translations, [&](const std::u16string& query) -> std::optional<std::u16string> {
                wchar_t* value = nullptr;
                UINT chars = 0;
                if (!VerQueryValueW(data.data(), reinterpret_cast<const wchar_t*>(query.c_str()),
                                    reinterpret_cast<void**>(&value), &chars) ||
                    !value)
                    return std::nullopt;
                std::u16string s(reinterpret_cast<const char16_t*>(value), chars);
                while (!s.empty() && s.back() == u'\0') s.pop_back();
                return s;
            });
    }
};

}  // namespace

// The transport setting matters only for X11 and is ignored here.
std::unique_ptr<ScreenCapture> open_screen_capture(CaptureTransport) { return std::make_unique<Win32Capture>(); }

}  // namespace qorvel::platform
