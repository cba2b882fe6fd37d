// The Win32 share capture on the test display (Wine's, or the desktop's),
// against windows of this test that paint a known pattern.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "qorvel/platform/capture.h"
#include "qorvel/platform/win32_test_window.h"
#include "win32_source_capture.h"

using namespace qorvel::platform;
using qorvel::Result;
using win32::WindowRead;
using wintest::Colour;
using wintest::PatternWindow;

namespace {

// Wine's ntdll exports wine_get_version and the one of Windows does not, so a found export means
// the test runs under Wine; only the covered-window test uses this, to demand a picture from the
// window DC there.
bool under_wine() { return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr; }

// The quadrant colours of every pattern window passed to mismatches here, and also what the other
// program's window is checked against.
const PatternWindow::Quadrants kQuads{wintest::kRed, wintest::kGreen, wintest::kBlue, wintest::kWhite};

// Gives SCOPED_TRACE a label, so a failure inside a loop over the read ways names the way; "?" is
// reached only for a value outside the three cases.
const char* name_of(WindowRead way) {
    switch (way) {
        case WindowRead::own_contents:
            return "own contents";
        case WindowRead::window_dc:
            return "window DC";
        case WindowRead::screen:
            return "screen";
    }
    return "?";
}

// Pixels of a frame that differ from the window's pattern at this size
// (blue, green, red bytes; the fourth is not part of the picture).
size_t mismatches(const BgrxFrame& f, const PatternWindow::Quadrants& q) {
    // Counts pixel by pixel, so 0 means an exact match and a frame of w x h with nothing right
    // gives w*h.
    size_t bad = 0;
    for (uint32_t y = 0; y < f.height; ++y)
        for (uint32_t x = 0; x < f.width; ++x) {
            // Rows are taken as packed, width*4 bytes each; e.g. pixel (3, 2) of a 200-wide frame
            // starts at byte (2*200+3)*4 = 1612. The size_t cast widens before the multiply.
            const uint8_t* p = f.data + (size_t(y) * f.width + x) * 4;
            // The expected colour is asked at the frame's own width and height, so the pattern is
            // judged at whatever size was captured.
            bad += Colour{p[2], p[1], p[0]} != PatternWindow::expected_in(q, x, y, f.width, f.height);
        }
    return bad;
}
// Ignores the window and compares against kQuads, which holds for every window passed to it in
// this file.
size_t mismatches(const BgrxFrame& f, const PatternWindow&) { return mismatches(f, kQuads); }

// A pattern window of another process (capture_pattern_app next to this test).
class OtherProcessWindow {
public:
    // Starts capture_pattern_app from this test's own directory with position and size as
    // arguments, then reads the window id the child writes as its first stdout line. If the pipe,
    // the start or the read fails, id_ stays 0, which the test asserts against.
    OtherProcessWindow(int x, int y, int w, int h) {
        wchar_t self[MAX_PATH];
        const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
        std::wstring exe(self, n);
        // If the path has no separator, find_last_of gives npos, npos + 1 wraps to 0, and the
        // program name is used alone.
        exe = exe.substr(0, exe.find_last_of(L"\\/") + 1) + L"capture_pattern_app.exe";
        std::wstring cmd = L"\"" + exe + L"\" " + std::to_wstring(x) + L" " + std::to_wstring(y) + L" " +
                           std::to_wstring(w) + L" " + std::to_wstring(h);
        // The pipe handles are created inheritable so the write end can become the child's stdout.
        SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
        HANDLE rd = nullptr, wr = nullptr;
        if (!CreatePipe(&rd, &wr, &sa, 0)) return;
        // Only the write end is to reach the child, so the read end's inherit flag is cleared.
        SetHandleInformation(rd, HANDLE_FLAG_INHERIT, 0);
        STARTUPINFOW si{};
        si.cb = sizeof si;
        si.dwFlags = STARTF_USESTDHANDLES;
        si.hStdOutput = wr;
        si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
        si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        const BOOL started =
            CreateProcessW(exe.c_str(), cmd.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi_);
        // Once the parent's copy of the write end is closed, the child's exit ends the pipe, so
        // the read loop below cannot wait forever for a child that dies before a newline.
        CloseHandle(wr);
        std::string line;
        char c;
        DWORD got = 0;
        while (started && ReadFile(rd, &c, 1, &got, nullptr) && got == 1 && c != '\n') line += c;
        CloseHandle(rd);
        // Parsed as decimal; text that is not a number gives 0, the same as no line.
        if (!line.empty()) id_ = std::strtoull(line.c_str(), nullptr, 10);
    }
    OtherProcessWindow(const OtherProcessWindow&) = delete;
    OtherProcessWindow& operator=(const OtherProcessWindow&) = delete;
    // Ends the child on every way out of a test, also a failed ASSERT, so its window never
    // outlives the test.
    ~OtherProcessWindow() { end(); }

    uint64_t id() const { return id_; }
    // The program ends (its windows with it).
    void end() {
        // Nothing to do when no process started or end already ran: pi_ is reset below, which
        // makes a second call a no-op.
        if (!pi_.hProcess) return;
        TerminateProcess(pi_.hProcess, 0);
        // Waits up to 5 s so the window is gone before the test grabs again.
        WaitForSingleObject(pi_.hProcess, 5000);
        CloseHandle(pi_.hProcess);
        CloseHandle(pi_.hThread);
        pi_ = {};
    }

private:
    PROCESS_INFORMATION pi_{};
    uint64_t id_ = 0;
};

// Grabs until a frame shows the whole pattern at w x h (the window's first
// paint may still be on its way to the screen); the last frame's result.
Result<BgrxFrame> grab_pattern(SourceCapture& cap, const PatternWindow& win, uint32_t w, uint32_t h) {
    // Starts as a success without data, which is what the caller sees as no picture.
    Result<BgrxFrame> last = BgrxFrame{};
    PatternWindow::pump_until([&] {
        last = cap.grab();
        // Stops on an error too, so the caller's assertion prints it; otherwise it goes on until
        // size and every pixel match. If pump_until gives up, the last frame that did not satisfy
        // this is returned and the caller's checks fail on it.
        return !last || (last->data && last->width == w && last->height == h && mismatches(*last, win) == 0);
    });
    return last;
}

// Parks the pointer once before any test runs, so a drawn pointer does not spoil a pattern
// comparison.
struct ParkPointer : ::testing::Environment {
    void SetUp() override { PatternWindow::park_pointer(); }
};
// The variable exists only to register the environment during static initialisation; googletest
// takes ownership of the object.
const auto* const park = ::testing::AddGlobalTestEnvironment(new ParkPointer);

TEST(Win32SourceCapture, WindowYieldsExactlyItsPatternEveryWay) {
    PatternWindow win(40, 40, 200, 120, kQuads);
    for (WindowRead way : {WindowRead::own_contents, WindowRead::window_dc, WindowRead::screen}) {
        SCOPED_TRACE(name_of(way));
        // A fresh capture for each way on the same uncovered window, each checked through
        // grab_pattern because the window's first paint may lag.
        auto cap = win32::open_window_capture_from(win.id(), way);
        ASSERT_TRUE(cap) << cap.error();
        auto f = grab_pattern(**cap, win, 200, 120);
        ASSERT_TRUE(f) << f.error();
        ASSERT_NE(f->data, nullptr);
        EXPECT_EQ(f->width, 200u);
        EXPECT_EQ(f->height, 120u);
        EXPECT_EQ(mismatches(*f, win), 0u);
    }
    // The public entry reads the window's own contents.
    auto cap = open_window_capture(win.id());
    ASSERT_TRUE(cap) << cap.error();
    // A single grab suffices here: the loop above already saw the window fully painted.
    auto f = (*cap)->grab();
    ASSERT_TRUE(f && f->data);
    EXPECT_EQ(mismatches(*f, win), 0u);
}

TEST(Win32SourceCapture, CoveredWindowNeverShowsTheWindowOnTop) {
    // The cover spans x 280 to 540 and y 20 to 200, wholly enclosing this window's 300 to 500 and
    // 40 to 160.
    PatternWindow win(300, 40, 200, 120, kQuads);
    PatternWindow cover(280, 20, 260, 180,
                        {wintest::kMagenta, wintest::kMagenta, wintest::kMagenta, wintest::kMagenta});
    // Lets both windows show and paint before the first grab.
    PatternWindow::pump(std::chrono::milliseconds(100));

    // Its own contents, whatever lies on top.
    auto own = win32::open_window_capture_from(win.id(), WindowRead::own_contents);
    ASSERT_TRUE(own) << own.error();
    auto f = (*own)->grab();
    ASSERT_TRUE(f && f->data);
    EXPECT_EQ(f->width, 200u);
    EXPECT_EQ(mismatches(*f, win), 0u);

    // The screen would show the cover: that way gives no picture instead.
    auto screen = win32::open_window_capture_from(win.id(), WindowRead::screen);
    ASSERT_TRUE(screen) << screen.error();
    f = (*screen)->grab();
    ASSERT_TRUE(f) << f.error();
    // A success without data means no picture for now, apart from an error: the same screen
    // capture is used again below once the cover is gone.
    EXPECT_EQ(f->data, nullptr);

    // The window's DC: its own pixels or none, never the cover's. (Wine keeps
    // each window's own surface, as the compositor does.)
    auto dc = win32::open_window_capture_from(win.id(), WindowRead::window_dc);
    ASSERT_TRUE(dc) << dc.error();
    f = (*dc)->grab();
    ASSERT_TRUE(f) << f.error();
    if (under_wine()) {
        EXPECT_NE(f->data, nullptr);
    }
    if (f->data) {
        EXPECT_EQ(mismatches(*f, win), 0u);
    }

    // Once uncovered, the screen way reads it again.
    cover.destroy();
    // Retries, since the screen shows the window only some time after the cover is destroyed.
    f = grab_pattern(**screen, win, 200, 120);
    ASSERT_TRUE(f && f->data);
    EXPECT_EQ(mismatches(*f, win), 0u);
}

TEST(Win32SourceCapture, WindowPastTheScreensEdge) {
    // 60 of its 200 columns lie left of the screen.
    PatternWindow win(-60, 420, 200, 120, kQuads);
    auto own = win32::open_window_capture_from(win.id(), WindowRead::own_contents);
    ASSERT_TRUE(own) << own.error();
    auto f = (*own)->grab();
    ASSERT_TRUE(f && f->data);
    ASSERT_EQ(f->width, 200u);
    EXPECT_EQ(mismatches(*f, win), 0u);  // all of it, also what is off screen

    auto screen = win32::open_window_capture_from(win.id(), WindowRead::screen);
    ASSERT_TRUE(screen) << screen.error();
    size_t off_black = 0, on_pattern = 0;
    // Retries until both counts are exact; the counters are reset on each try so partial frames do
    // not add up.
    PatternWindow::pump_until([&] {
        f = (*screen)->grab();
        if (!f || !f->data || f->width != 200) return false;
        off_black = on_pattern = 0;
        for (uint32_t y = 0; y < 120; ++y)
            for (uint32_t x = 0; x < 200; ++x) {
                // The stride is fixed at 200 because width 200 was checked above.
                const uint8_t* p = f->data + (size_t(y) * 200 + x) * 4;
                const Colour c{p[2], p[1], p[0]};
                // Columns 0 to 59 are the off-screen part and must be pure black there: 60*120 =
                // 7200 pixels, the other 140*120 = 16800 must show the pattern, judged at the full
                // 200 x 120 size.
                if (x < 60)
                    off_black += c == Colour{0, 0, 0};
                else
                    on_pattern += c == win.expected(x, y, 200, 120);
            }
        return off_black == 60 * 120 && on_pattern == 140 * 120;
    });
    EXPECT_EQ(off_black, 60u * 120);
    EXPECT_EQ(on_pattern, 140u * 120);

    // The window's DC holds at least what is on screen.
    auto dc = win32::open_window_capture_from(win.id(), WindowRead::window_dc);
    ASSERT_TRUE(dc) << dc.error();
    f = (*dc)->grab();
    ASSERT_TRUE(f && f->data);
    ASSERT_EQ(f->width, 200u);
    // Columns 0 to 59 are not checked: whatever the DC holds off screen is accepted.
    size_t bad = 0;
    for (uint32_t y = 0; y < 120; ++y)
        for (uint32_t x = 60; x < 200; ++x) {
            const uint8_t* p = f->data + (size_t(y) * 200 + x) * 4;
            bad += Colour{p[2], p[1], p[0]} != win.expected(x, y, 200, 120);
        }
    EXPECT_EQ(bad, 0u);
}

TEST(Win32SourceCapture, OwnContentsComeFromTheWindowItself) {
    // This window shows black on screen and draws its pattern only when asked
    // to print itself: only the own-contents way can see the pattern.
    PatternWindow win(560, 200, 120, 80, kQuads, PatternWindow::Paint::print_only);
    auto own = win32::open_window_capture_from(win.id(), WindowRead::own_contents);
    ASSERT_TRUE(own) << own.error();
    auto f = (*own)->grab();
    ASSERT_TRUE(f && f->data);
    EXPECT_EQ(mismatches(*f, win), 0u);
    auto dc = win32::open_window_capture_from(win.id(), WindowRead::window_dc);
    ASSERT_TRUE(dc) << dc.error();
    f = (*dc)->grab();
    ASSERT_TRUE(f && f->data);
    // Expects all 120*80 = 9600 pixels to differ: the DC gives what the window shows on screen,
    // none of what it prints.
    EXPECT_EQ(mismatches(*f, win), size_t(120 * 80));
}

TEST(Win32SourceCapture, AnotherProgramsWindowUntilItQuits) {
    // Wine's PrintWindow draws nothing into another process's window, and says
    // it succeeded: the capture sees that and reads the window's DC instead.
    OtherProcessWindow app(700, 300, 160, 100);
    // 0 means the child did not start or wrote no id.
    ASSERT_NE(app.id(), 0u);
    auto cap = open_window_capture(app.id());
    ASSERT_TRUE(cap) << cap.error();
    Result<BgrxFrame> f = BgrxFrame{};
    // Retries until a full pattern or an error, as the other program's first paint may lag.
    PatternWindow::pump_until([&] {
        f = (*cap)->grab();
        return !f || (f->data && mismatches(*f, kQuads) == 0);
    });
    // Tells a success without data apart from an error in the failure message.
    ASSERT_TRUE(f && f->data) << (f ? "no picture" : f.error());
    EXPECT_EQ(f->width, 160u);
    EXPECT_EQ(f->height, 100u);
    EXPECT_EQ(mismatches(*f, kQuads), 0u);

    // end waits for the process to exit, so the window is gone by the next grab.
    app.end();
    f = (*cap)->grab();
    ASSERT_FALSE(f);
    EXPECT_EQ(f.error(), "the shared window was closed");
}

TEST(Win32SourceCapture, PointerIsDrawnWhereItLies) {
    PatternWindow win(40, 40, 200, 120, kQuads);
    // Where a drawn pointer differs from the pattern: only near its tip.
    auto pointer_area = [&](const BgrxFrame& f, POINT tip) {
        size_t at_tip = 0, elsewhere = 0;
        for (uint32_t y = 0; y < f.height; ++y)
            for (uint32_t x = 0; x < f.width; ++x) {
                const uint8_t* p = f.data + (size_t(y) * f.width + x) * 4;
                if (Colour{p[2], p[1], p[0]} == win.expected(x, y, f.width, f.height)) continue;
                const bool close =
                    LONG(x) >= tip.x - 32 && LONG(x) < tip.x + 32 && LONG(y) >= tip.y - 32 && LONG(y) < tip.y + 32;
                ++(close ? at_tip : elsewhere);
            }
        return std::pair{at_tip, elsewhere};
    };
    for (WindowRead way : {WindowRead::own_contents, WindowRead::window_dc, WindowRead::screen}) {
        SCOPED_TRACE(name_of(way));
        // Screen point (140, 100) is the window origin (40, 40) plus (100, 60), the centre of its
        // 200 x 120 frame.
        SetCursorPos(40 + 100, 40 + 60);
        // Gives the pointer move time to take effect before the capture opens.
        PatternWindow::pump(std::chrono::milliseconds(50));
        auto cap = win32::open_window_capture_from(win.id(), way);
        ASSERT_TRUE(cap) << cap.error();
        auto f = (*cap)->grab();
        ASSERT_TRUE(f && f->data);
        auto [at_tip, elsewhere] = pointer_area(*f, POINT{100, 60});
        // More than 20 differing pixels near the tip means a pointer was drawn there.
        EXPECT_GT(at_tip, 20u);
        // None elsewhere means no pointer drawn at another place.
        EXPECT_EQ(elsewhere, 0u);
        // After the pointer is parked, later frames of the same capture must show the pattern
        // alone again.
        PatternWindow::park_pointer();
        f = grab_pattern(**cap, win, 200, 120);
        ASSERT_TRUE(f && f->data);
        EXPECT_EQ(mismatches(*f, win), 0u);
    }
}

TEST(Win32SourceCapture, FollowsSizeMinimisingAndTheEnd) {
    PatternWindow win(40, 200, 200, 120, kQuads);
    auto cap = open_window_capture(win.id());
    ASSERT_TRUE(cap) << cap.error();

    // Each frame at the window's current size.
    SetWindowPos(win.hwnd(), nullptr, 0, 0, 162, 98, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    auto f = grab_pattern(**cap, win, 162, 98);
    ASSERT_TRUE(f && f->data);
    EXPECT_EQ(f->width, 162u);
    EXPECT_EQ(f->height, 98u);
    EXPECT_EQ(mismatches(*f, win), 0u);

    // Minimised: no picture, and the capture goes on.
    ShowWindow(win.hwnd(), SW_MINIMIZE);
    // Lets the minimise take effect; the IsIconic check below makes sure it did before no picture
    // is expected.
    PatternWindow::pump(std::chrono::milliseconds(50));
    ASSERT_TRUE(IsIconic(win.hwnd()));
    f = (*cap)->grab();
    ASSERT_TRUE(f) << f.error();
    EXPECT_EQ(f->data, nullptr);
    ShowWindow(win.hwnd(), SW_SHOWNOACTIVATE);
    // Restored without activation, the same capture gives the pattern again at 162 x 98.
    f = grab_pattern(**cap, win, 162, 98);
    ASSERT_TRUE(f && f->data);
    EXPECT_EQ(mismatches(*f, win), 0u);

    // Destroyed: the capture ends with the reason, and stays ended.
    win.destroy();
    // Two grabs, to show the capture stays ended and not only the first grab fails.
    for (int i = 0; i < 2; ++i) {
        f = (*cap)->grab();
        ASSERT_FALSE(f);
        EXPECT_EQ(f.error(), "the shared window was closed");
    }
}

TEST(Win32SourceCapture, BadWindowIdsGiveClearErrors) {
    PatternWindow parent(40, 360, 120, 80, kQuads);
    HWND child = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE, 0, 0, 20, 20, parent.hwnd(), nullptr,
                                 GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(child, nullptr);
    uint64_t gone = 0;
    {
        PatternWindow w(40, 460, 50, 50, kQuads);
        // The window is destroyed at the end of this block, leaving an id of no window.
        gone = w.id();
    }
    // Ids are the handle's low 32 bits, hence the cast through uint32_t.
    const uint64_t child_id = uint32_t(reinterpret_cast<uintptr_t>(child));
    const uint64_t desktop_id = uint32_t(reinterpret_cast<uintptr_t>(GetDesktopWindow()));
    struct Case {
        uint64_t id;
        std::string error;
    } cases[] = {
        {0, "no window 0"},
        {0x100000000ull, "no window 4294967296"},
        {gone, "no window " + std::to_string(gone)},
        {child_id, "window " + std::to_string(child_id) + " is not a top-level window"},
        {desktop_id, "window " + std::to_string(desktop_id) + " is not a top-level window"},
    };
    for (const auto& c : cases) {
        auto cap = open_window_capture(c.id);
        ASSERT_FALSE(cap) << c.id;
        EXPECT_EQ(cap.error(), c.error);
    }
}

// window_from_id sign-extends from bit 31: 0x80001234 has that bit set and becomes
// 0xFFFFFFFF80001234, while 0x7FFFFFFF stays as it is. With a 32-bit uintptr_t the expected values
// truncate to the ids themselves.
TEST(Win32SourceCapture, WindowIdsAreSignExtendedHandles) {
    struct Case {
        uint64_t id;
        uintptr_t handle;
    } cases[] = {
        {0x00010020u, 0x00010020u},
        {0x7FFFFFFFu, 0x7FFFFFFFu},
        {0x80001234u, uintptr_t(0xFFFFFFFF80001234ull)},
        {0xFFFFFFFFu, uintptr_t(0xFFFFFFFFFFFFFFFFull)},
    };
    for (const auto& c : cases) EXPECT_EQ(reinterpret_cast<uintptr_t>(win32::window_from_id(c.id)), c.handle) << c.id;
}

TEST(Win32SourceCapture, MonitorYieldsItsRectangle) {
    PatternWindow win(60, 560, 100, 60, kQuads);
    auto screens = open_screen_capture();
    auto list = screens->list_monitors();
    ASSERT_TRUE(list) << list.error();
    ASSERT_FALSE(list->empty());
    for (uint32_t i = 0; i < list->size(); ++i) {
        SCOPED_TRACE(i);
        MONITORINFO info{};
        info.cbSize = sizeof info;
        // The list entries are HMONITOR values held as integers.
        ASSERT_TRUE(GetMonitorInfoW(reinterpret_cast<HMONITOR>((*list)[i]), &info));
        const RECT r = info.rcMonitor;
        auto cap = open_monitor_capture(i);
        ASSERT_TRUE(cap) << cap.error();
        auto f = (*cap)->grab();
        ASSERT_TRUE(f) << f.error();
        ASSERT_NE(f->data, nullptr);
        EXPECT_EQ(f->width, uint32_t(r.right - r.left));
        EXPECT_EQ(f->height, uint32_t(r.bottom - r.top));
        EXPECT_EQ(f->width, *screens->monitor_width((*list)[i]));
        EXPECT_EQ(f->height, *screens->monitor_height((*list)[i]));
        // The pattern window where it lies on this monitor, in its place.
        if (PtInRect(&r, POINT{61, 561})) {
            bool seen = PatternWindow::pump_until([&] {
                f = (*cap)->grab();
                if (!f || !f->data) return false;
                for (uint32_t y = 0; y < 60; ++y)
                    for (uint32_t x = 0; x < 100; ++x) {
                        // Screen coordinates become frame coordinates by subtracting the monitor's
                        // origin: for a monitor at (0, 0), window pixel (x, y) is frame pixel
                        // (60+x, 560+y).
                        const uint8_t* p = f->data + (size_t(560 - r.top + y) * f->width + (60 - r.left + x)) * 4;
                        if (Colour{p[2], p[1], p[0]} != win.expected(x, y, 100, 60)) return false;
                    }
                return true;
            });
            EXPECT_TRUE(seen);
        }
    }
    // An index past the list; with one monitor the error reads "no monitor 6 (1 connected)".
    auto none = open_monitor_capture(uint32_t(list->size()) + 5);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error(),
              "no monitor " + std::to_string(list->size() + 5) + " (" + std::to_string(list->size()) + " connected)");
}

TEST(Win32SourceCapture, MonitorIsFollowedByItsNameUntilItGoes) {
    // Two monitors made of the real first one's halves, then changes to them.
    auto real = win32::display_monitors();
    ASSERT_TRUE(real && !real->empty());
    const RECT r = real->front().rect;
    // E.g. a monitor from 0 to 1920 gives mid 960, left 0 to 960 and right 960 to 1920.
    const LONG mid = r.left + (r.right - r.left) / 2;
    const win32::MonitorArea left{L"\\\\.\\FAKE1", {r.left, r.top, mid, r.bottom}};
    const win32::MonitorArea right{L"\\\\.\\FAKE2", {mid, r.top, r.right, r.bottom}};
    // The window lies on the right half, at (20, 700) of that monitor's frame.
    PatternWindow win(mid + 20, r.top + 700, 100, 60, kQuads);
    std::optional<std::vector<win32::MonitorArea>> now = std::vector{left, right};
    // Returns whatever now holds at each call, so assigning now changes what the capture sees at
    // its next grab.
    auto list = [&] { return now; };

    // Index 2 of two monitors is past the end.
    auto none = win32::open_monitor_capture_from(2, list);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error(), "no monitor 2 (2 connected)");

    // Index 1 is the right half, FAKE2.
    auto cap = win32::open_monitor_capture_from(1, list);
    ASSERT_TRUE(cap) << cap.error();
    auto shows_the_window = [&](const BgrxFrame& f) {
        for (uint32_t y = 0; y < 60; ++y)
            for (uint32_t x = 0; x < 100; ++x) {
                // Row 700+y and column 20+x of the right half's frame, where the window was
                // placed.
                const uint8_t* p = f.data + (size_t(700 + y) * f.width + 20 + x) * 4;
                if (Colour{p[2], p[1], p[0]} != win.expected(x, y, 100, 60)) return false;
            }
        return true;
    };
    Result<BgrxFrame> f = BgrxFrame{};
    EXPECT_TRUE(PatternWindow::pump_until([&] {
        f = (*cap)->grab();
        return f && f->data && shows_the_window(*f);
    }));
    ASSERT_TRUE(f && f->data);
    EXPECT_EQ(f->width, uint32_t(r.right - mid));
    EXPECT_EQ(f->height, uint32_t(r.bottom - r.top));

    // The other one goes: this one is now first, and still the one shown.
    now = std::vector{right};
    // The monitor is now at index 0, yet the capture still shows FAKE2.
    f = (*cap)->grab();
    ASSERT_TRUE(f && f->data);
    EXPECT_EQ(f->width, uint32_t(r.right - mid));
    EXPECT_TRUE(shows_the_window(*f));

    // The list cannot be read for a moment: no picture, still running.
    now = std::nullopt;
    // An unreadable list gives no picture without ending the capture.
    f = (*cap)->grab();
    ASSERT_TRUE(f) << f.error();
    EXPECT_EQ(f->data, nullptr);

    // It goes: the share ends, and another monitor is never shown in its place.
    now = std::vector{left};
    // Only FAKE1 is left, at index 0, and it is still not shown: the capture ends, also on the
    // second grab.
    for (int i = 0; i < 2; ++i) {
        f = (*cap)->grab();
        ASSERT_FALSE(f);
        EXPECT_EQ(f.error(), "the shared monitor was disconnected");
    }
}

}  // namespace
