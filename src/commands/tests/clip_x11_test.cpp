// save_instant_clip through the dispatcher, on the X display of the run.
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "fake_app.h"
#include "png_check.h"
#include "qorvel/commands/dispatcher.h"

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
        EXPECT_EQ(png->ihdr.color_type, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA);
        EXPECT_EQ(png->ihdr.bit_depth, 8);
    }
    EXPECT_NE(first["fileName"], second["fileName"]);  // the second never overwrites the first
    EXPECT_EQ(app.notifier_.sent.size(), 2u);
    fs::remove_all(home);
}

}  // namespace
