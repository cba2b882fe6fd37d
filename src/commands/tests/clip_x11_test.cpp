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

bool x_screen_size(uint32_t* width, uint32_t* height);

namespace {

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
    for (int attempt = 0; attempt < 5 && !have_size; ++attempt) have_size = x_screen_size(&width, &height);
    ASSERT_TRUE(have_size) << "cannot open " << display_name;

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
        ASSERT_EQ(url.rfind("data:image/png;base64,", 0), 0u);
        auto bytes = test::decode_base64(url.substr(22));
        ASSERT_TRUE(bytes);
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
    EXPECT_EQ(app.notifier_.sent.size(), 2u);
    fs::remove_all(home);
}

// The shared-memory path (when the server has it) and the socket path read
// the same pixels, for the whole screen and for a part of it.
TEST(CaptureX11, SharedMemoryAndSocketGiveTheSamePixels) {
    const char* display_name = std::getenv("DISPLAY");
    if (!display_name || !*display_name) GTEST_SKIP() << "no X display";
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
        for (size_t p = 3; p < a->rgba.size(); p += 4 * 997) ASSERT_EQ(a->rgba[p], 255);
    }
}

}  // namespace
