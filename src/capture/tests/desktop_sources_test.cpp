/*
 * Checks desktop_sources_json against a FakeCapture. It covers the fallbacks for failed monitor
 * queries, key order and types, which windows are listed, how window ids are formed, partial
 * listing failures and thumbnail size, plus the probes with an unreachable X display. Thumbnails
 * are verified by really decoding them: decoded_size strips the data URL prefix, decodes the
 * base64 with OpenSSL and the JPEG with turbojpeg. A URL that merely looks right therefore still
 * fails.
 */
#include <algorithm>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <turbojpeg.h>

#include "qorvel/capture/desktop_sources.h"
#include "qorvel/capture/probes.h"
#include "qorvel/platform/fake_capture.h"
#include "qorvel/testing/support.h"

namespace qorvel::capture {
namespace {

using platform::FakeCapture;
using platform::FakeMonitor;
using platform::FakeWindow;
using platform::solid_image;

constexpr std::string_view kPrefix = "data:image/jpeg;base64,";

// Width and height of the JPEG inside a data URL; {0,0} when it does not decode.
std::pair<int, int> decoded_size(const std::string& url) {
    // A starts-with check: rfind anchored at position 0.
    if (url.rfind(kPrefix, 0) != 0) return {0, 0};
    std::string b64 = url.substr(kPrefix.size());
    std::vector<unsigned char> bytes(b64.size());
    int n = EVP_DecodeBlock(bytes.data(), reinterpret_cast<const unsigned char*>(b64.data()), int(b64.size()));
    if (n < 0) return {0, 0};
    tjhandle tj = tjInitDecompress();
    int w = 0, h = 0, sub = 0, cs = 0;
    int rc = tjDecompressHeader3(tj, bytes.data(), (unsigned long)n, &w, &h, &sub, &cs);
    std::vector<unsigned char> pixels(size_t(w) * h * 3);
    // The full decode must succeed, not just the header, so a JPEG with a damaged body also gives
    // {0,0}. A pitch of 0 means rows of w * 3 bytes.
    if (rc == 0) rc = tjDecompress2(tj, bytes.data(), (unsigned long)n, pixels.data(), w, 0, h, TJPF_RGB, 0);
    tjDestroy(tj);
    return rc == 0 ? std::make_pair(w, h) : std::make_pair(0, 0);
}

// The defaults give an 800x600 window with a title and an app name, large enough to be listed.
FakeWindow window(platform::WindowHandle h, std::string title, uint32_t w = 800, uint32_t hgt = 600,
                  std::string app = "App") {
    FakeWindow fw;
    fw.handle = h;
    fw.title = std::move(title);
    fw.width = w;
    fw.height = hgt;
    fw.app = std::move(app);
    return fw;
}

std::vector<std::string> names(const Json& sources) {
    std::vector<std::string> out;
    for (const auto& s : sources) out.push_back(s["name"].get<std::string>());
    return out;
}

TEST(DesktopSources, MonitorDefaultsAndIds) {
    FakeCapture fake;
    FakeMonitor a, b;
    a.name = qorvel::err("no name");
    a.width = qorvel::err("no mode");
    a.height = qorvel::err("no mode");
    b.name = qorvel::err("no name");
    b.width = 2560u;
    b.height = 1440u;
    b.image = qorvel::err("capture failed");
    fake.monitors = {a, b};
    Json j = desktop_sources_json(fake);
    ASSERT_EQ(j.size(), 2u);
    // Ids count from zero while the fallback names count from one. A monitor whose size query
    // fails is listed as 1920x1080.
    EXPECT_EQ(j[0]["id"], "screen:0");
    EXPECT_EQ(j[0]["name"], "الشاشة 1");
    EXPECT_EQ(j[0]["width"], 1920);
    EXPECT_EQ(j[0]["height"], 1080);
    EXPECT_EQ(j[0]["kind"], "screen");
    EXPECT_EQ(j[0]["appName"], "Windows Desktop");
    EXPECT_EQ(decoded_size(j[0]["thumbnail"]), std::make_pair(320, 180));
    EXPECT_EQ(j[1]["id"], "screen:1");
    EXPECT_EQ(j[1]["name"], "الشاشة 2");
    EXPECT_EQ(j[1]["width"], 2560);
    EXPECT_EQ(j[1]["thumbnail"], "") << "a failed capture keeps the source";
}

TEST(DesktopSources, KeyOrderAndTypes) {
    FakeCapture fake;
    fake.monitors = {FakeMonitor{}};
    fake.windows = {window(5, "Editor")};
    Json j = desktop_sources_json(fake);
    ASSERT_EQ(j.size(), 2u);
    for (const auto& s : j) {
        std::vector<std::string> keys;
        for (auto it = s.begin(); it != s.end(); ++it) keys.push_back(it.key());
        // The keys must appear in exactly this order, so the producer must insert them in it and
        // the JSON type must keep insertion order.
        EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "kind", "appName", "width", "height", "thumbnail"}));
        EXPECT_TRUE(s["width"].is_number_unsigned());
        EXPECT_TRUE(s["height"].is_number_unsigned());
    }
}

TEST(DesktopSources, WindowFilters) {
    FakeCapture fake;
    FakeWindow minimized = window(1, "Minimised");
    minimized.minimized = true;
    FakeWindow unknown_state = window(2, "State unknown");
    unknown_state.minimized = qorvel::err("query failed");
    FakeWindow no_title = window(3, "");
    no_title.title = qorvel::err("gone");
    FakeWindow no_size = window(4, "No size");
    no_size.width = qorvel::err("gone");
    FakeWindow no_app = window(5, "No app");
    no_app.app = qorvel::err("no process");
    // Expected outcome by handle. Minimised 1 is dropped, but 2, whose state query failed, is
    // kept. A failed title (3), a whitespace-only title ending in an ideographic space (6) and a
    // failed size (4) are dropped. Titles keep their padding (7). A side of 119 drops 8 and 9,
    // while 120x120 (10) stays. "PROGRAM Manager" (11) is dropped despite its letter case, but not
    // with a trailing space (12). 13 is dropped while 14 and 15 stay. A failed app name (5) is
    // kept with an empty appName.
    fake.windows = {
        minimized,
        unknown_state,
        no_title,
        window(6, " \t \xE3\x80\x80"),
        window(7, " padded "),
        window(8, "Narrow", 119, 800),
        window(9, "Short", 800, 119),
        window(10, "Smallest", 120, 120),
        no_size,
        window(11, "PROGRAM Manager"),
        window(12, "program manager "),
        window(13, "Settings", 800, 600, "SETTINGS.EXE"),
        window(14, "settings", 800, 600, "System Settings"),
        window(15, "settings.exe", 800, 600, "settings.exe"),
        no_app,
    };
    Json j = desktop_sources_json(fake);
    EXPECT_EQ(names(j), (std::vector<std::string>{"State unknown", " padded ", "Smallest", "program manager ",
                                                  "settings", "settings.exe", "No app"}));
    EXPECT_EQ(j.back()["appName"], "");
    // Captures also follow the order of the window list.
    EXPECT_EQ(fake.captured_windows, (std::vector<platform::WindowHandle>{2, 7, 10, 12, 14, 15, 5}))
        << "skipped windows are never captured";
}

TEST(DesktopSources, WindowIdsUseLow32BitsOfHandle) {
    FakeCapture fake;
    fake.windows = {window(0x1234'0000'0042ull, "High bits"), window(0xFFFF'FFFF'FFFF'FFFFull, "All bits"),
                    window(0x1'0000'0000ull, "Zero low")};
    Json j = desktop_sources_json(fake);
    ASSERT_EQ(j.size(), 3u);
    // The id is the low 32 bits of the handle in decimal: 0x1234'0000'0042 gives 66, all ones
    // gives 4294967295, and 0x1'0000'0000 gives 0.
    EXPECT_EQ(j[0]["id"], "window:66");
    EXPECT_EQ(j[1]["id"], "window:4294967295");
    EXPECT_EQ(j[2]["id"], "window:0");
}

TEST(DesktopSources, ListingFailures) {
    // When one listing fails, the other kind is still returned; when both fail, the result is an
    // empty array, not an error.
    FakeCapture no_monitors;
    no_monitors.monitors_error = "no monitors";
    no_monitors.windows = {window(1, "a"), window(2, "b"), window(3, "c")};
    EXPECT_EQ(names(desktop_sources_json(no_monitors)), (std::vector<std::string>{"a", "b", "c"}));

    FakeCapture no_windows;
    no_windows.monitors = {FakeMonitor{}, FakeMonitor{}};
    no_windows.windows_error = "no windows";
    Json j = desktop_sources_json(no_windows);
    ASSERT_EQ(j.size(), 2u);
    EXPECT_EQ(j[1]["kind"], "screen");

    FakeCapture neither;
    neither.monitors_error = "x";
    neither.windows_error = "y";
    EXPECT_EQ(desktop_sources_json(neither), Json::array());
}

TEST(DesktopSources, PreviewsAreExactly320By180) {
    FakeCapture fake;
    FakeMonitor wide;
    wide.width = 3840u;
    wide.height = 1600u;
    wide.image = solid_image(3840, 1600);
    fake.monitors = {wide};
    FakeWindow tall = window(9, "Tall", 400, 900);
    tall.image = solid_image(400, 900);
    FakeWindow empty = window(10, "Empty image");
    empty.image = platform::RgbaImage{};
    fake.windows = {tall, empty};
    Json j = desktop_sources_json(fake);
    ASSERT_EQ(j.size(), 3u);
    // Both a 2.4:1 monitor and a portrait window come out at exactly 320x180, so the aspect ratio
    // is not kept.
    EXPECT_EQ(decoded_size(j[0]["thumbnail"]), std::make_pair(320, 180));
    EXPECT_EQ(decoded_size(j[1]["thumbnail"]), std::make_pair(320, 180));
    EXPECT_EQ(j[2]["thumbnail"], "") << "an unencodable picture leaves the thumbnail empty";
}

// No X server reachable (a Wayland-only session): nothing to list, no error.
TEST(DesktopSources, NoDisplayServerGivesEmptyLists) {
    if (!qorvel::testing::system_facts().x11_desktop) GTEST_SKIP() << "the desktop is not an X server";
    {
        // The scope restores DISPLAY on exit. Inside it, the display name points nowhere, so
        // listing, game detection and a first-monitor capture all find nothing.
        qorvel::testing::ScopedEnv display("DISPLAY", ":qorvel-none");
        EXPECT_EQ(probes::get_desktop_sources(), Json::array());
        EXPECT_TRUE(probes::get_active_game().is_null());
        auto clip = platform::capture_first_monitor();
        EXPECT_FALSE(clip);
    }
    // DISPLAY is then removed altogether for the rest of the test, and the listing is still empty.
    qorvel::testing::ScopedEnv no_display("DISPLAY", std::nullopt);
    EXPECT_EQ(probes::get_desktop_sources(), Json::array());
}

}  // namespace
}  // namespace qorvel::capture
