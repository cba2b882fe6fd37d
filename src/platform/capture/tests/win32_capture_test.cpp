// The Win32 backend on the test display (Wine's, or the desktop's).
#include <windows.h>

#include <gtest/gtest.h>

#include "qorvel/platform/capture.h"

using namespace qorvel::platform;

namespace {
// Wine's ntdll exports wine_get_version and the Windows one does not, so finding it means the
// tests run under Wine.
bool under_wine() { return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr; }
}  // namespace

// Every listed monitor needs a non-empty name and a positive size. Its capture must be exactly
// that size, four bytes per pixel, with every alpha byte 255. capture_first_monitor must match the
// first listed width.
TEST(Win32Capture, MonitorsListAndCapture) {
    auto cap = open_screen_capture();
    auto monitors = cap->list_monitors();
    ASSERT_TRUE(monitors) << monitors.error();
    ASSERT_FALSE(monitors->empty());
    for (MonitorHandle m : *monitors) {
        auto name = cap->monitor_name(m);
        ASSERT_TRUE(name) << name.error();
        EXPECT_FALSE(name->empty());
        auto w = cap->monitor_width(m), h = cap->monitor_height(m);
        ASSERT_TRUE(w && h);
        EXPECT_GT(*w, 0u);
        EXPECT_GT(*h, 0u);
        auto image = cap->capture_monitor(m);
        ASSERT_TRUE(image) << image.error();
        EXPECT_EQ(image->width, *w);
        EXPECT_EQ(image->height, *h);
        ASSERT_EQ(image->rgba.size(), size_t(*w) * *h * 4);
        bool opaque = true;
        for (size_t i = 3; i < image->rgba.size(); i += 4) opaque = opaque && uint8_t(image->rgba[i]) == 255;
        EXPECT_TRUE(opaque);
    }
    auto first = capture_first_monitor();
    ASSERT_TRUE(first) << first.error();
    EXPECT_EQ(first->width, *cap->monitor_width(monitors->front()));
    // A handle naming no monitor must give an error, not an image.
    EXPECT_FALSE(cap->capture_monitor(0xDEAD0000BEEFull));  // not a monitor
}

TEST(Win32Capture, WindowList) {
    // The list reads frames and cloaking through DWM, which Wine does not have.
    if (under_wine()) GTEST_SKIP() << "no DWM under Wine";
    auto cap = open_screen_capture();
    auto windows = cap->list_windows();
    ASSERT_TRUE(windows) << windows.error();
    // Only requires title and app-name queries to succeed for each listed window, so an empty list
    // passes.
    for (WindowHandle w : *windows) {
        EXPECT_TRUE(cap->window_title(w));
        EXPECT_TRUE(cap->window_app_name(w));
    }
}
