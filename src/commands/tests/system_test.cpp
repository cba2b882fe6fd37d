/*
 * Exercises the system commands: the client metadata object, picking a deep link from launch
 * arguments, the clips folder, and saving an instant clip. The clip tests run save_instant_clip
 * against a FakeCapture and a FakeNotifier, inside a temporary folder and on a settable clock.
 * They parse the reply text as JSON and check it against the written file, the decoded PNG and the
 * notifications sent. The failure cases check that nothing is written and no one is notified until
 * a capture succeeds.
 */
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "fake_app.h"
#include "png_check.h"
#include "qorvel/commands/system.h"
#include "qorvel/platform/os.h"
#include "qorvel/testing/support.h"

using namespace qorvel;
using namespace qorvel::commands;
namespace fs = std::filesystem;

namespace {

// The expected string is compared against dump(), so the key order name, version, platform is part
// of the contract, not just the values.
TEST(ClientMeta, FixedObjectInKeyOrder) {
    // The platform name comes from the testing support, so the same expectation holds on each OS
    // the suite runs on.
    const std::string platform = qorvel::testing::system_facts().name;
    EXPECT_EQ(client_meta().dump(), std::string(R"({"name":"Qorvel","version":")") + QORVEL_VERSION +
                                        R"(","platform":")" + platform + R"("})");
    EXPECT_EQ(client_meta(), client_meta());
}

TEST(DeepLink, Selection) {
    using V = std::vector<std::string>;
    struct Case {
        V argv;
        std::optional<std::string> want;
    };
    const Case cases[] = {
        {{}, std::nullopt},
        {{"qorvel"}, std::nullopt},
        {{"qorvel://invite/x"}, std::nullopt},  // the program itself is skipped
        {{"qorvel", "--flag", "file.txt"}, std::nullopt},
        {{"qorvel", "qorvel://"}, "qorvel://"},
        {{"qorvel", "qorvel:/"}, std::nullopt},
        {{"qorvel", "QORVEL://invite/x", "Qorvel://invite/y"}, std::nullopt},
        {{"qorvel", "open qorvel://invite/x", " qorvel://x"}, std::nullopt},
        {{"qorvel", "--x", "qorvel://invite/a b", "qorvel://invite/second"}, "qorvel://invite/a b"},
        {{"qorvel", "qorvel://invite/\xff\xfe", "qorvel://invite/ok"}, "qorvel://invite/ok"},
        {{"qorvel", "\xc3\x28", "qorvel://قورفل"}, "qorvel://قورفل"},
        // Over the length limit, or holding a control character: not a link.
        {{"qorvel", "qorvel://invite/" + std::string(kMaxLaunchLinkBytes, 'a'), "qorvel://invite/ok"},
         "qorvel://invite/ok"},
        {{"qorvel", "qorvel://invite/" + std::string(kMaxLaunchLinkBytes - 16, 'a')},
         "qorvel://invite/" + std::string(kMaxLaunchLinkBytes - 16, 'a')},
        {{"qorvel", "qorvel://invite/ab\ncd"}, std::nullopt},
        {{"qorvel", "qorvel://invite/ab\tcd"}, std::nullopt},
        {{"qorvel", "qorvel://invite/ab\x7f"}, std::nullopt},
        {{"qorvel", "qorvel://invite/ab\x1b[2Kcd"}, std::nullopt},
        {{"qorvel", "qorvel://invite/ab\xc2\x85"}, std::nullopt},  // U+0085
        {{"qorvel",
          "qorvel://invite/\xe2\x80\xae"
          "dcba"},
         std::nullopt},  // U+202E
        {{"qorvel",
          "qorvel://invite/ab\xe2\x81\xa6"
          "cd"},
         std::nullopt},                                                                            // U+2066
        {{"qorvel", "qorvel://invite/ab\xe2\x80\x8f", "qorvel://invite/2"}, "qorvel://invite/2"},  // U+200F
        {{"qorvel", "qorvel://invite/\xc2\xa0\xe2\x80\x94x"}, "qorvel://invite/\xc2\xa0\xe2\x80\x94x"},
    };
    for (const auto& c : cases) {
        std::string shown;
        // Brackets make empty arguments and leading spaces visible in the failure message.
        for (auto& a : c.argv) shown += "[" + a + "]";
        EXPECT_EQ(select_deep_link(c.argv), c.want) << shown;
    }
}

TEST(DeepLink, HandedOverArgumentsWin) {
    // On such platforms the arguments set below would not be the ones read.
    if (platform::kOs.launch_args_from_system) GTEST_SKIP() << "the system's command line wins over argv";
    // The first argument is a program path, so only the second can be the link.
    set_launch_args({"/usr/bin/qorvel", "qorvel://invite/zz"});
    EXPECT_EQ(launch_deep_link(), "qorvel://invite/zz");
    set_launch_args({"/usr/bin/qorvel"});
    EXPECT_EQ(launch_deep_link(), std::nullopt);
}

TEST(ClipsDir, VideosOrWorkingFolder) {
    EXPECT_EQ(clips_dir(fs::path("/home/u/Videos")), fs::path("/home/u/Videos/Qorvel_Clips"));
    // With no Videos folder known, the result stays relative to the working folder.
    EXPECT_EQ(clips_dir(std::nullopt), fs::path("./Videos/Qorvel_Clips"));
}

// Each byte is i * 7 + seed, wrapping at 256, so two calls with different seeds give different
// pixels.
platform::RgbaImage gradient(uint32_t w, uint32_t h, uint8_t seed) {
    // Widening to size_t before multiplying keeps w * h * 4 from overflowing 32 bits.
    platform::RgbaImage img{w, h, std::vector<uint8_t>(size_t(w) * h * 4)};
    for (size_t i = 0; i < img.rgba.size(); ++i) img.rgba[i] = static_cast<uint8_t>(i * 7 + seed);
    return img;
}

// Only monitor listing and monitor capture behave. Every window method fails with "n/a", and each
// capture records the handle it was asked for.
class FakeCapture : public platform::ScreenCapture {
public:
    Result<std::vector<platform::MonitorHandle>> list_monitors() override {
        if (!list_error.empty()) return err(list_error);
        return monitors;
    }
    Result<std::string> monitor_name(platform::MonitorHandle) override { return std::string("m"); }
    Result<uint32_t> monitor_width(platform::MonitorHandle) override { return 0u; }
    Result<uint32_t> monitor_height(platform::MonitorHandle) override { return 0u; }
    Result<platform::RgbaImage> capture_monitor(platform::MonitorHandle m) override {
        captured.push_back(m);
        if (!capture_error.empty()) return err(capture_error);
        // The width encodes the handle: monitor 5 yields a 13x6 image. The post-increment makes
        // each capture's seed differ.
        return gradient(8 + static_cast<uint32_t>(m), 6, frame++);
    }
    Result<std::vector<platform::WindowHandle>> list_windows() override { return err("n/a"); }
    Result<bool> window_is_minimized(platform::WindowHandle) override { return err("n/a"); }
    Result<std::string> window_title(platform::WindowHandle) override { return err("n/a"); }
    Result<std::string> window_app_name(platform::WindowHandle) override { return err("n/a"); }
    Result<uint32_t> window_width(platform::WindowHandle) override { return err("n/a"); }
    Result<uint32_t> window_height(platform::WindowHandle) override { return err("n/a"); }
    Result<platform::RgbaImage> capture_window(platform::WindowHandle) override { return err("n/a"); }

    // Two monitors by default, so a test can tell whether only the first was captured.
    std::vector<platform::MonitorHandle> monitors{5, 9};
    std::vector<platform::MonitorHandle> captured;
    // An empty string means the call succeeds; any other text is returned as its error.
    std::string list_error, capture_error;
    uint8_t frame = 0;
};

class ClipTest : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = tmp_.path();
        env_.capture = &capture_;
        env_.notifier = &notifier_;
        env_.folder = root_ / "Videos" / "Qorvel_Clips";
        // The clock reads now_ at call time, so a test may change now_ after SetUp and before
        // clip().
        env_.unix_seconds = [this] { return now_; };
    }

    // The reply text, which must be one JSON value.
    Result<Json> clip() {
        auto r = save_instant_clip(env_);
        if (!r) return err(r.error());
        // With exceptions off, a parse failure gives a discarded value instead of throwing. The
        // check below then reports the start of the bad text.
        auto v = Json::parse(r->text, nullptr, false);
        EXPECT_FALSE(v.is_discarded()) << r->text.substr(0, 200);
        return v;
    }

    static std::string read(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    qorvel::testing::TempDir tmp_{"qorvel-clip"};
    fs::path root_;
    FakeCapture capture_;
    test::FakeNotifier notifier_;
    ClipEnv env_;
    int64_t now_ = 1700000000;
};

TEST_F(ClipTest, SavesFileAndDataUrlOfTheFirstMonitor) {
    auto r = clip();
    ASSERT_TRUE(r) << r.error();
    const Json& c = *r;
    std::vector<std::string> keys;
    for (auto& [k, v] : c.items()) keys.push_back(k);
    // The reply's keys must come out in this order, not sorted.
    EXPECT_EQ(keys, (std::vector<std::string>{"filePath", "fileName", "dataUrl", "sizeBytes"}));
    EXPECT_EQ(c["fileName"], "Qorvel_Clip_1700000000.png");
    EXPECT_EQ(c["filePath"], (env_.folder / "Qorvel_Clip_1700000000.png").string());
    // Monitor 9 is never captured.
    EXPECT_EQ(capture_.captured, (std::vector<platform::MonitorHandle>{5}));  // only the first

    std::string url = c["dataUrl"];
    const std::string prefix = "data:image/png;base64,";
    // rfind from position 0 checks that the URL starts with the prefix.
    ASSERT_EQ(url.rfind(prefix, 0), 0u);
    auto bytes = test::decode_base64(url.substr(prefix.size()));
    ASSERT_TRUE(bytes);
    EXPECT_EQ(c["sizeBytes"].get<uint64_t>(), bytes->size());
    // The file on disk and the data URL must hold the same PNG bytes.
    EXPECT_EQ(read(c["filePath"].get<std::string>()), *bytes);
    auto png = test::decode_png(*bytes);
    ASSERT_TRUE(png);
    // 8 plus handle 5.
    EXPECT_EQ(png->image.width, 13u);
    EXPECT_EQ(png->image.height, 6u);

    ASSERT_EQ(notifier_.sent.size(), 1u);
    EXPECT_EQ(notifier_.sent[0].first, "لقطة لعب فورية 🎬");
    EXPECT_EQ(notifier_.sent[0].second, "تم حفظ اللقطة بنجاح: Qorvel_Clip_1700000000.png");
}

// The reply is written as text: names that JSON must escape stay whole.
TEST_F(ClipTest, FolderNameWithQuotesAndBackslashesIsEscaped) {
    // Quotes, a backslash, a tab and non-ASCII letters must all survive the JSON reply and the
    // file system unchanged.
    env_.folder = root_ / "a \"quoted\" \\ folder\tنص";
    auto r = clip();
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ((*r)["filePath"], (env_.folder / "Qorvel_Clip_1700000000.png").string());
    EXPECT_TRUE(fs::exists(env_.folder / "Qorvel_Clip_1700000000.png"));
}

// All three clips use the same clock value. The first name has no suffix, and later ones get _2
// and _3 instead of overwriting.
TEST_F(ClipTest, ClipsInTheSameSecondKeepEachOther) {
    auto a = clip();
    auto b = clip();
    auto c = clip();
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ((*a)["fileName"], "Qorvel_Clip_1700000000.png");
    EXPECT_EQ((*b)["fileName"], "Qorvel_Clip_1700000000_2.png");
    EXPECT_EQ((*c)["fileName"], "Qorvel_Clip_1700000000_3.png");
    // The fake's frame seed differs per capture, so equal URLs would mean a reused image.
    EXPECT_NE((*a)["dataUrl"], (*b)["dataUrl"]);  // each its own picture
    EXPECT_EQ(read((*a)["filePath"].get<std::string>()),
              *test::decode_base64((*a)["dataUrl"].get<std::string>().substr(22)));
    EXPECT_EQ(notifier_.sent[1].second, "تم حفظ اللقطة بنجاح: Qorvel_Clip_1700000000_2.png");
}

TEST_F(ClipTest, ClockBefore1970GivesZero) {
    // A negative clock is written as 0 in the name.
    now_ = -5;
    auto r = clip();
    ASSERT_TRUE(r);
    EXPECT_EQ((*r)["fileName"], "Qorvel_Clip_0.png");
}

TEST_F(ClipTest, FailuresBeforeWritingLeaveNothing) {
    struct Case {
        std::vector<platform::MonitorHandle> monitors;
        std::string list_error, capture_error, want;
    };
    // An empty monitor list gives a fixed message, while listing and capture errors come back word
    // for word. Each case sets all three fake fields, because the fixture's fake is shared across
    // iterations.
    const Case cases[] = {
        {{}, "", "", "لم يتم العثور على شاشة لالتقاط اللقطة"},
        {{1}, "cannot open display", "", "cannot open display"},
        {{1}, "", "capture failed: BadMatch", "capture failed: BadMatch"},
    };
    for (const auto& c : cases) {
        capture_.monitors = c.monitors;
        capture_.list_error = c.list_error;
        capture_.capture_error = c.capture_error;
        auto r = clip();
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), c.want);
        // The clips folder is created only after a capture succeeds.
        EXPECT_FALSE(fs::exists(root_ / "Videos"));
        EXPECT_TRUE(notifier_.sent.empty());
    }
}

TEST_F(ClipTest, FolderThatCannotBeCreatedIsTheSystemsText) {
    // A plain file named Videos makes creating the folder fail; the test requires only that some
    // error text is returned.
    std::ofstream(root_ / "Videos") << "a file";
    auto r = clip();
    ASSERT_FALSE(r);
    EXPECT_FALSE(r.error().empty());
}

TEST_F(ClipTest, NotificationFailureIsIgnored) {
    notifier_.fail = true;
    auto r = clip();
    ASSERT_TRUE(r);
    // The notification was attempted, and its failure did not turn the clip into an error.
    EXPECT_EQ(notifier_.sent.size(), 1u);
}

TEST_F(ClipTest, RelativeFolderGivesRelativePath) {
    fs::path old = fs::current_path();
    fs::current_path(root_);
    env_.folder = clips_dir(std::nullopt);
    auto r = clip();
    // The working folder is restored before any assertion, so a failing ASSERT cannot leave later
    // tests in the temp folder.
    fs::current_path(old);
    ASSERT_TRUE(r);
    // A relative clips folder yields a relative filePath with its "./" kept.
    EXPECT_EQ((*r)["filePath"], "./Videos/Qorvel_Clips/Qorvel_Clip_1700000000.png");
    EXPECT_TRUE(fs::exists(root_ / "Videos/Qorvel_Clips/Qorvel_Clip_1700000000.png"));
}

}  // namespace
