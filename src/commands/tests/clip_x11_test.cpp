// save_instant_clip through the dispatcher, on the X display of the run.
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "fake_app.h"
#include "png_check.h"
#include "qorvel/commands/dispatcher.h"
#include "qorvel/platform/capture.h"

using namespace qorvel;
namespace fs = std::filesystem;

// Helpers that read the X screen size and paint a solid rectangle on the root window. They return
// false when they fail, which the tests treat as a failure.
bool x_screen_size(uint32_t* width, uint32_t* height);
bool x_fill_root(int x, int y, unsigned w, unsigned h, unsigned long rgb);

namespace {

// Sends an empty-object payload as if from window "main". The reply slot stores success in *ok and
// the value in out. The test expects the dispatcher to handle the name and to reply before
// invoke_handler returns.
Json run_once(test::FakeApp& app, const char* name, bool* ok) {
    Json out;
    fw::ReplySlot slot([&](bool good, const Json& v) {
        *ok = good;
        out = v;
    });
    fw::Payload payload = Json::object();
    fw::CommandCall call{name, payload, "main", app, slot};
    EXPECT_TRUE(invoke_handler(call));
    EXPECT_TRUE(slot.replied());
    return out;
}

// Connecting to Xvfb fails now and then on busy machines; such a failure
// says nothing about the clip, so the call is repeated a few times.
Json run(test::FakeApp& app, const char* name, bool* ok) {
    Json out;
    // Retries only while the failure text is exactly "no X11 display". Success or any other
    // failure returns at once, so real clip errors still show.
    for (int attempt = 0; attempt < 5; ++attempt) {
        out = run_once(app, name, ok);
        if (*ok || out != "no X11 display") break;
    }
    return out;
}

TEST(InstantClipX11, DataUrlIsAPngOfTheScreenAndEqualsTheFile) {
    const char* display_name = std::getenv("DISPLAY");
    if (!display_name || !*display_name) GTEST_SKIP() << "no X display";
    uint32_t width = 0, height = 0;
    bool have_size = false;
    // Up to five tries, for the same reason the clip command is retried.
    for (int attempt = 0; attempt < 5 && !have_size; ++attempt) have_size = x_screen_size(&width, &height);
    ASSERT_TRUE(have_size) << "cannot open " << display_name;

    // mkdtemp fills in the X's in place. HOME points at the fresh directory, so the clips land
    // under home/Videos/Qorvel_Clips, as checked below.
    char tmpl[] = "/tmp/qorvel-clipx-XXXXXX";
    fs::path home = mkdtemp(tmpl);
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);

    test::FakeApp app;
    bool ok = false;
    Json first = run(app, "save_instant_clip", &ok);
    ASSERT_TRUE(ok) << first;
    Json second = run(app, "save_instant_clip", &ok);
    ASSERT_TRUE(ok) << second;

    for (const Json* clip : {&first, &second}) {
        fs::path file = (*clip)["filePath"].get<std::string>();
        EXPECT_EQ(file.parent_path(), home / "Videos" / "Qorvel_Clips");
        EXPECT_EQ(file.filename().string(), (*clip)["fileName"].get<std::string>());
        std::string url = (*clip)["dataUrl"];
        // rfind from position 0 equal to 0 means the URL starts with the prefix.
        ASSERT_EQ(url.rfind("data:image/png;base64,", 0), 0u);
        // 22 is the length of "data:image/png;base64,".
        auto bytes = test::decode_base64(url.substr(22));
        ASSERT_TRUE(bytes);
        // sizeBytes is the length of the decoded PNG, which is also the file's content.
        EXPECT_EQ((*clip)["sizeBytes"].get<uint64_t>(), bytes->size());
        std::ifstream in(file, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        EXPECT_EQ(s.str(), *bytes);
        auto png = test::decode_png(*bytes);
        ASSERT_TRUE(png);
        EXPECT_EQ(png->image.width, width);
        EXPECT_EQ(png->image.height, height);
        EXPECT_EQ(png->ihdr.color_type, SPNG_COLOR_TYPE_TRUECOLOR);  // a screen is opaque
        EXPECT_EQ(png->ihdr.bit_depth, 8);
    }
    EXPECT_NE(first["fileName"], second["fileName"]);  // the second never overwrites the first

    // On a screen that stands still, a clip holds exactly the screen's pixels.
    ASSERT_TRUE(x_fill_root(100, 50, 300, 200, 0x3366CCul));
    // A third clip is taken after painting, so it holds the painted rectangle.
    Json third = run(app, "save_instant_clip", &ok);
    ASSERT_TRUE(ok) << third;
    auto capture = platform::open_screen_capture();
    auto monitors = capture->list_monitors();
    ASSERT_TRUE(monitors) << monitors.error();
    ASSERT_FALSE(monitors->empty());
    auto screen = capture->capture_monitor(monitors->front());
    ASSERT_TRUE(screen) << screen.error();
    auto bytes = test::decode_base64(third["dataUrl"].get<std::string>().substr(22));
    ASSERT_TRUE(bytes);
    auto png = test::decode_png(*bytes);
    ASSERT_TRUE(png);
    // The whole clip must equal a direct capture of the first monitor, pixel for pixel.
    EXPECT_TRUE(png->image.rgba == screen->rgba);
    // Pixel (110, 60) lies inside the rectangle painted from (100, 50) with size 300x200. Byte +2
    // of an RGBA pixel is blue, the low byte of 0x3366CC.
    EXPECT_EQ(png->image.rgba[(size_t(60) * png->image.width + 110) * 4 + 2], 0xCC);
    // One notification per clip, three clips in all.
    EXPECT_EQ(app.notifier_.sent.size(), 3u);
    fs::remove_all(home);
}

// The shared-memory path (when the server has it) and the socket path read
// the same pixels, for the whole screen and for a part of it.
TEST(CaptureX11, SharedMemoryAndSocketGiveTheSamePixels) {
    const char* display_name = std::getenv("DISPLAY");
    if (!display_name || !*display_name) GTEST_SKIP() << "no X display";
    // automatic may read through shared memory, and socket_only always uses the socket. Both must
    // list the same monitors.
    auto shm = platform::open_screen_capture(platform::CaptureTransport::automatic);
    auto socket = platform::open_screen_capture(platform::CaptureTransport::socket_only);
    auto a_list = shm->list_monitors();
    auto b_list = socket->list_monitors();
    ASSERT_TRUE(a_list && b_list);
    ASSERT_EQ(a_list->size(), b_list->size());
    for (size_t i = 0; i < a_list->size(); ++i) {
        auto a = shm->capture_monitor((*a_list)[i]);
        auto b = socket->capture_monitor((*b_list)[i]);
        ASSERT_TRUE(a) << a.error();
        ASSERT_TRUE(b) << b.error();
        EXPECT_EQ(a->width, b->width);
        EXPECT_EQ(a->height, b->height);
        EXPECT_TRUE(a->rgba == b->rgba) << "monitor " << i;
        // Samples the alpha byte of every 997th pixel; each must be fully opaque.
        for (size_t p = 3; p < a->rgba.size(); p += 4 * 997) ASSERT_EQ(a->rgba[p], 255);
        // The server's own words: the same pixels as blue, green, red.
        for (auto* capture : {shm.get(), socket.get()}) {
            ASSERT_TRUE(capture->captures_bgrx());
            auto raw = capture->capture_monitor_bgrx((*a_list)[i]);
            ASSERT_TRUE(raw) << raw.error();
            ASSERT_EQ(raw->width, a->width);
            ASSERT_EQ(raw->height, a->height);
            size_t mismatched = 0;
            // In BGRX, byte 0 is blue and byte 2 is red, so they are compared with RGBA bytes 2
            // and 0. Green is byte 1 in both.
            for (size_t p = 0; p < size_t(raw->width) * raw->height; ++p)
                mismatched += raw->data[p * 4] != a->rgba[p * 4 + 2] || raw->data[p * 4 + 1] != a->rgba[p * 4 + 1] ||
                              raw->data[p * 4 + 2] != a->rgba[p * 4];
            EXPECT_EQ(mismatched, 0u) << "monitor " << i;
        }
    }
}

// One capture object reads through the same segment every time: each read
// shows the screen as it is now, never the picture before.
TEST(CaptureX11, EachCaptureThroughTheKeptSegmentIsNew) {
    const char* display_name = std::getenv("DISPLAY");
    if (!display_name || !*display_name) GTEST_SKIP() << "no X display";
    auto capture = platform::open_screen_capture();
    auto monitors = capture->list_monitors();
    ASSERT_TRUE(monitors) << monitors.error();
    ASSERT_FALSE(monitors->empty());
    auto first = capture->capture_monitor(monitors->front());
    ASSERT_TRUE(first);
    // The three colours differ from each other in every channel, so an old frame read again would
    // fail at least one check.
    for (unsigned long rgb : {0xFF2010ul, 0x10E040ul, 0x2030FFul}) {
        ASSERT_TRUE(x_fill_root(0, 0, 16, 16, rgb));
        auto raw = capture->capture_monitor_bgrx(monitors->front());
        ASSERT_TRUE(raw) << raw.error();
        // Pixel (5, 5) lies inside the 16x16 square. BGRX byte 2 holds red (rgb >> 16), and byte 0
        // holds blue (the low byte).
        EXPECT_EQ(raw->data[(5 * raw->width + 5) * 4 + 2], uint8_t(rgb >> 16));
        EXPECT_EQ(raw->data[(5 * raw->width + 5) * 4 + 1], uint8_t(rgb >> 8));
        EXPECT_EQ(raw->data[(5 * raw->width + 5) * 4], uint8_t(rgb));
        auto img = capture->capture_monitor(monitors->front());
        ASSERT_TRUE(img) << img.error();
        EXPECT_EQ(img->rgba[(5 * img->width + 5) * 4], uint8_t(rgb >> 16));
        EXPECT_EQ(img->rgba[(5 * img->width + 5) * 4 + 2], uint8_t(rgb));
    }
}

}  // namespace
