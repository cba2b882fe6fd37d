#pragma once
// A top-level test window that paints a known pattern with GDI: its client
// area in four quadrants of solid colours (top-left, top-right, bottom-left,
// bottom-right), drawn on WM_PAINT and on WM_PRINTCLIENT alike.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>

namespace qorvel::platform::wintest {

struct Colour {
    uint8_t r, g, b;
    bool operator==(const Colour&) const = default;
};

inline constexpr Colour kRed{255, 0, 0}, kGreen{0, 255, 0}, kBlue{0, 0, 255}, kWhite{255, 255, 255},
    kMagenta{255, 0, 255};

class PatternWindow {
public:
    using Quadrants = std::array<Colour, 4>;
    // print_only: black on screen, the pattern only into WM_PRINTCLIENT.
    enum class Paint { always, print_only };

    // A popup (no frame, so the window is its client area) at x, y.
    PatternWindow(int x, int y, int w, int h, Quadrants q, Paint paint = Paint::always) : quads_(q), paint_(paint) {
        static const ATOM cls = [] {
            WNDCLASSW wc{};
            wc.lpfnWndProc = &PatternWindow::proc;
            wc.hInstance = GetModuleHandleW(nullptr);
            wc.lpszClassName = L"QorvelCapturePattern";
            wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
            return RegisterClassW(&wc);
        }();
        hwnd_ = CreateWindowExW(0, reinterpret_cast<LPCWSTR>(uintptr_t(cls)), L"pattern", WS_POPUP, x, y, w, h, nullptr,
                                nullptr, GetModuleHandleW(nullptr), nullptr);
        SetWindowLongPtrW(hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        ShowWindow(hwnd_, SW_SHOWNOACTIVATE);
        UpdateWindow(hwnd_);
        pump(std::chrono::milliseconds(50));
    }
    PatternWindow(const PatternWindow&) = delete;
    PatternWindow& operator=(const PatternWindow&) = delete;
    ~PatternWindow() { destroy(); }

    HWND hwnd() const { return hwnd_; }
    // The id get_desktop_sources gives it: the handle's low 32 bits.
    uint64_t id() const { return uint32_t(reinterpret_cast<uintptr_t>(hwnd_)); }

    void destroy() {
        if (hwnd_) DestroyWindow(hwnd_);
        hwnd_ = nullptr;
        pump(std::chrono::milliseconds(20));
    }

    // The colour at (x, y) of a w x h picture of this window.
    Colour expected(uint32_t x, uint32_t y, uint32_t w, uint32_t h) const { return expected_in(quads_, x, y, w, h); }
    static Colour expected_in(const Quadrants& q, uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
        return q[(y < h / 2 ? 0 : 2) + (x < w / 2 ? 0 : 1)];
    }

    // The mouse pointer out of the way, in the screen's bottom-right corner
    // (captures draw it in where it lies).
    static void park_pointer() {
        SetCursorPos(GetSystemMetrics(SM_CXSCREEN) - 1, GetSystemMetrics(SM_CYSCREEN) - 1);
        pump(std::chrono::milliseconds(20));
    }

    // Runs this thread's messages for a while.
    static void pump(std::chrono::milliseconds d) {
        const auto until = std::chrono::steady_clock::now() + d;
        do {
            MSG m;
            while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
                TranslateMessage(&m);
                DispatchMessageW(&m);
            }
            Sleep(5);
        } while (std::chrono::steady_clock::now() < until);
    }

    // Runs messages until `done` holds or the time is up; whether it held.
    static bool pump_until(const std::function<bool()>& done,
                           std::chrono::milliseconds limit = std::chrono::milliseconds(3000)) {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() >= until) return false;
            pump(std::chrono::milliseconds(20));
        }
        return true;
    }

private:
    void paint(HDC dc, bool printing) const {
        RECT c{};
        GetClientRect(hwnd_, &c);
        if (paint_ == Paint::print_only && !printing) {
            FillRect(dc, &c, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
            return;
        }
        const LONG mx = c.right / 2, my = c.bottom / 2;
        const RECT parts[4] = {
            {0, 0, mx, my}, {mx, 0, c.right, my}, {0, my, mx, c.bottom}, {mx, my, c.right, c.bottom}};
        for (int i = 0; i < 4; ++i) {
            HBRUSH b = CreateSolidBrush(RGB(quads_[i].r, quads_[i].g, quads_[i].b));
            FillRect(dc, &parts[i], b);
            DeleteObject(b);
        }
    }

    static LRESULT CALLBACK proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
        auto* self = reinterpret_cast<PatternWindow*>(GetWindowLongPtrW(h, GWLP_USERDATA));
        switch (msg) {
            case WM_ERASEBKGND:
                return 1;
            case WM_PAINT: {
                PAINTSTRUCT ps;
                HDC dc = BeginPaint(h, &ps);
                if (self) self->paint(dc, false);
                EndPaint(h, &ps);
                return 0;
            }
            case WM_PRINTCLIENT:
                if (self) self->paint(reinterpret_cast<HDC>(wp), true);
                return 0;
            case WM_SIZE:
                InvalidateRect(h, nullptr, FALSE);
                break;
        }
        return DefWindowProcW(h, msg, wp, lp);
    }

    HWND hwnd_ = nullptr;
    Quadrants quads_;
    Paint paint_;
};

}  // namespace qorvel::platform::wintest
