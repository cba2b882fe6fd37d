// A share session on the Win32 capture backend, from the source id to I420,
// against a window of this test that paints a known pattern.
#include <windows.h>

#include <gtest/gtest.h>

#include "qorvel/share/share_session.h"
#include "qorvel/platform/win32_test_window.h"

namespace qorvel::share {
namespace {

using platform::wintest::PatternWindow;

// Runs PatternWindow::park_pointer once before any test in the program, through a global test
// environment; gtest owns the environment object.
struct ParkPointer : ::testing::Environment {
    void SetUp() override { PatternWindow::park_pointer(); }
};
// Registering through a namespace-scope initialiser adds the environment before main runs the
// tests; the pointer itself is not used again.
const auto* const park = ::testing::AddGlobalTestEnvironment(new ParkPointer);

struct Yuv {
    uint8_t y, u, v;
};

TEST(Win32ShareSession, SendsTheChosenWindowAsI420UntilItCloses) {
    namespace t = platform::wintest;
    // The frame checks below expect a 320 by 180 frame whose quadrants take these colours in
    // order, indexed by row half times two plus column half.
    PatternWindow win(700, 40, 320, 180, {t::kRed, t::kGreen, t::kBlue, t::kWhite});
    auto session = open_share_session("window:" + std::to_string(win.id()), "1080p30");
    ASSERT_TRUE(session) << session.error();

    auto f = (*session)->next_frame(42);
    ASSERT_TRUE(f) << f.error();
    ASSERT_NE(*f, nullptr);
    const I420Frame& frame = **f;
    ASSERT_EQ(frame.width, 320u);
    ASSERT_EQ(frame.height, 180u);
    // The header plus I420 at 320 by 180: a Y plane of 57600 bytes and U and V planes of 160 by
    // 90, 14400 bytes each, 86400 in all.
    ASSERT_EQ(frame.bytes.size(), kFrameHeaderBytes + 320u * 180 * 3 / 2);
    const uint8_t* y = frame.bytes.data() + kFrameHeaderBytes;
    const uint8_t* u = y + 320 * 180;
    const uint8_t* v = u + 160 * 90;
    // Red, green, blue and white quadrants, each exactly its colour's values.
    const Yuv want[4] = {{82, 90, 240}, {144, 54, 34}, {41, 240, 110}, {235, 128, 128}};
    size_t bad = 0;
    for (uint32_t row = 0; row < 180; ++row)
        for (uint32_t col = 0; col < 320; ++col) {
            // Top half gives index 0 or 1 and bottom half 2 or 3; for example row 100, column 200
            // gives 2 + 1 = 3, white.
            const Yuv& w = want[(row < 90 ? 0 : 2) + (col < 160 ? 0 : 1)];
            bad += y[row * 320 + col] != w.y;
            // Chroma has one sample per 2 by 2 block, checked at its even row and column; row 2,
            // column 4 gives c = 1 * 160 + 2 = 162.
            if (row % 2 == 0 && col % 2 == 0) {
                const size_t c = (row / 2) * 160 + col / 2;
                bad += u[c] != w.u;
                bad += v[c] != w.v;
            }
        }
    // Mismatches are counted rather than asserted one by one, so a wrong frame gives a single
    // failure with the total.
    EXPECT_EQ(bad, 0u);

    // The consent names it by its title.
    auto name =
        share_source_name(*platform::open_screen_capture(), ShareSource{ShareSource::Kind::window, uint32_t(win.id())});
    ASSERT_TRUE(name) << name.error();
    EXPECT_EQ(*name, "pattern");

    // Once the window is gone, the next frame must fail with the closed-window text and leave the
    // session ended.
    win.destroy();
    f = (*session)->next_frame(43);
    ASSERT_FALSE(f);
    EXPECT_EQ(f.error(), "the shared window was closed");
    EXPECT_EQ((*session)->state(), ShareSession::State::ended);
}

TEST(Win32ShareSession, MonitorAtTheProfilesSizeAndBadIds) {
    auto session = open_share_session("screen:0", "1080p60");
    ASSERT_TRUE(session) << session.error();
    MONITORINFO info{};
    info.cbSize = sizeof info;
    HMONITOR first = nullptr;
    // The callback stores each monitor through the LPARAM and returns FALSE, so enumeration stops
    // after the first.
    EnumDisplayMonitors(
        nullptr, nullptr,
        [](HMONITOR m, HDC, LPRECT, LPARAM p) -> BOOL {
            *reinterpret_cast<HMONITOR*>(p) = m;
            return FALSE;  // the first one only
        },
        reinterpret_cast<LPARAM>(&first));
    ASSERT_TRUE(GetMonitorInfoW(first, &info));
    // The expected size is the first monitor's size fitted into the 1920 by 1080 bound of the
    // profile.
    const FrameSize want = fit_frame(uint32_t(info.rcMonitor.right - info.rcMonitor.left),
                                     uint32_t(info.rcMonitor.bottom - info.rcMonitor.top), 1920, 1080);
    auto f = (*session)->next_frame(1);
    ASSERT_TRUE(f) << f.error();
    ASSERT_NE(*f, nullptr);
    EXPECT_EQ((*f)->width, want.width);
    EXPECT_EQ((*f)->height, want.height);

    // rfind at position 0 checks only that the error starts with this prefix; the text after the
    // parenthesis is not compared.
    EXPECT_EQ(open_share_session("screen:4000", "1080p30").error().rfind("no monitor 4000 (", 0), 0u);
    EXPECT_EQ(open_share_session("window:0", "1080p30").error(),
              "invalid share source \"window:0\": window 0 is no window");
}

}  // namespace
}  // namespace qorvel::share
