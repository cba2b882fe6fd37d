/*
 * Tests the share session without a network or a real capture. Covered: parsing of source ids and
 * their exact error texts, profile lookup and fit_frame sizes, conversion and scaling through
 * next_frame with a scripted FakeSource, still pictures and changed-rows messages, which
 * apply_changes rebuilds as a page would, and finally the consent text and source names against a
 * NamedCapture stub.
 */
#include "qorvel/share/share_session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <span>

namespace qorvel::share {
namespace {

using Kind = ShareSource::Kind;

// The largest 32-bit window id is still accepted, and screen 0 is valid.
TEST(ShareSourceTest, ParsesDesktopSourceIds) {
    struct Case {
        std::string_view id;
        Kind kind;
        uint32_t value;
    } cases[] = {
        {"screen:0", Kind::screen, 0},
        {"screen:1", Kind::screen, 1},
        {"window:4194311", Kind::window, 4194311},
        {"window:4294967295", Kind::window, 4294967295u},
    };
    for (const auto& c : cases) {
        auto s = parse_share_source(c.id);
        ASSERT_TRUE(s) << c.id << ": " << s.error();
        EXPECT_EQ(s->kind, c.kind) << c.id;
        EXPECT_EQ(s->value, c.value) << c.id;
    }
}

// Each message must match exactly, which pins both the wording and the quoting of the id.
TEST(ShareSourceTest, RejectsMalformedIdsWithTheirText) {
    struct Case {
        std::string_view id;
        std::string_view error;
    } cases[] = {
        {"", "no share source chosen"},
        {"monitor:0", "unknown share source \"monitor:0\": expected window:<id> or screen:<index>"},
        {"Screen:0", "unknown share source \"Screen:0\": expected window:<id> or screen:<index>"},
        {"screen:", "invalid share source \"screen:\": the screen index must be an unsigned 32-bit decimal number"},
        {"screen:-1", "invalid share source \"screen:-1\": the screen index must be an unsigned 32-bit decimal number"},
        {"screen:1 ", "invalid share source \"screen:1 \": the screen index must be an unsigned 32-bit decimal number"},
        {"window:0x1a",
         "invalid share source \"window:0x1a\": the window id must be an unsigned 32-bit decimal number"},
        {"window:4294967296",
         "invalid share source \"window:4294967296\": the window id must be an unsigned 32-bit decimal number"},
        {"window:0", "invalid share source \"window:0\": window 0 is no window"},
    };
    for (const auto& c : cases) {
        auto s = parse_share_source(c.id);
        ASSERT_FALSE(s) << c.id;
        EXPECT_EQ(s.error(), c.error);
    }
    // A long id is cut in the message, never inside a character.
    std::string long_id = "x";
    // Each added letter is two UTF-8 bytes, so the 64-byte cut falls inside one and has to step
    // back.
    for (int i = 0; i < 100; ++i) long_id += "ش";
    auto s = parse_share_source(long_id);
    ASSERT_FALSE(s);
    // The shortened id keeps the whole message under 160 bytes and ends with the ellipsis before
    // the closing quote.
    EXPECT_LT(s.error().size(), 160u);
    EXPECT_NE(s.error().find("…\""), std::string::npos);
}

TEST(ShareProfileTest, KnowsTheThreeProfiles) {
    EXPECT_EQ(share_profile("1080p60")->fps, 60u);
    // 1440p30 allows a 2560-pixel width, which the fitting cases below rely on.
    EXPECT_EQ(share_profile("1440p30")->width, 2560u);
    EXPECT_EQ(share_profile("720p30").error(),
              "unknown quality profile \"720p30\": expected 1080p30, 1080p60 or 1440p30");
}

TEST(ShareProfileTest, FitsSourcesDownNeverUpAndEven) {
    struct Case {
        uint32_t sw, sh;
        std::string_view profile;
        FrameSize want;
    } cases[] = {
        {1920, 1080, "1080p30", {1920, 1080}},
        {3840, 2160, "1080p60", {1920, 1080}},
        {3840, 2160, "1440p30", {2560, 1440}},
        {1280, 720, "1080p30", {1280, 720}},    // smaller: kept, not scaled up
        {1001, 601, "1080p30", {1000, 600}},    // odd: cropped to even
        {3840, 1600, "1080p30", {1920, 800}},   // wide: width decides
        {1000, 2000, "1080p30", {540, 1080}},   // tall: height decides
        {2561, 1443, "1440p30", {2554, 1440}},  // scaled, then even
        {1, 500, "1080p30", {}},
        {5000, 2, "1080p30", {}},  // 1920 x 0.77 -> nothing to send
    };
    for (const auto& c : cases) {
        auto p = share_profile(c.profile);
        // Each case names the source size and profile so a failing size is easy to find.
        EXPECT_EQ(fit_frame(c.sw, c.sh, p->width, p->height), c.want) << c.sw << "x" << c.sh << " " << c.profile;
    }
    EXPECT_EQ(share_profile("1080p30")->fps, 30u);
}

// Scripted source: each grab takes the next answer; the last one repeats.
struct FakeSource : platform::SourceCapture {
    // Taken front to back; the last answer stays and repeats, so a final error keeps failing.
    std::deque<Result<platform::BgrxFrame>> answers;
    std::vector<uint8_t> pixels;
    int* destroyed;
    explicit FakeSource(int* d) : destroyed(d) {}
    // Counts destructions so tests can see when the session releases its capture.
    ~FakeSource() override { ++*destroyed; }
    Result<platform::BgrxFrame> grab() override {
        auto a = answers.front();
        if (answers.size() > 1) answers.pop_front();
        return a;
    }
    // Fills a buffer owned by the source with one colour, in byte order blue, green, red.
    platform::BgrxFrame solid(uint32_t w, uint32_t h, uint8_t b, uint8_t g, uint8_t r) {
        pixels.resize(size_t(w) * h * 4);
        for (size_t i = 0; i < pixels.size(); i += 4) pixels[i] = b, pixels[i + 1] = g, pixels[i + 2] = r;
        return {w, h, pixels.data()};
    }
};

// Reads n bytes in little-endian order, the inverse of put_le.
uint64_t le(const uint8_t* p, int n) {
    uint64_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = v << 8 | p[i];
    return v;
}

TEST(ShareSessionTest, ConvertsScalesAndEndsWhenTheSourceGoes) {
    int destroyed = 0;
    auto src = std::make_unique<FakeSource>(&destroyed);
    // Pure red (bytes blue, green, red) at twice the profile's size.
    auto red = src->solid(3840, 2160, 0, 0, 255);
    // Three answers: the large red picture, an empty frame, then a failure that repeats.
    src->answers = {red, platform::BgrxFrame{}, err("the shared window was closed")};
    ShareSession session(std::move(src), *share_profile("1080p30"));
    // The 30 fps profile gives an interval of 33333 µs.
    EXPECT_EQ(session.frame_interval(), std::chrono::microseconds(33333));

    auto f = session.next_frame(123456789);
    ASSERT_TRUE(f) << f.error();
    ASSERT_NE(*f, nullptr);
    const I420Frame& frame = **f;
    // A 3840x2160 source scaled into 1080p30 becomes exactly 1920x1080.
    EXPECT_EQ(frame.width, 1920u);
    EXPECT_EQ(frame.height, 1080u);
    ASSERT_EQ(frame.bytes.size(), kFrameHeaderBytes + 1920u * 1080 * 3 / 2);
    EXPECT_EQ(le(frame.bytes.data(), 4), 1920u);
    EXPECT_EQ(le(frame.bytes.data() + 4, 4), 1080u);
    EXPECT_EQ(le(frame.bytes.data() + 8, 8), 123456789u);
    const uint8_t* y = frame.bytes.data() + kFrameHeaderBytes;
    // U and V each follow the previous plane, at a quarter of the Y size (960x540).
    const uint8_t* u = y + 1920 * 1080;
    const uint8_t* v = u + 960 * 540;
    // A solid colour gives the same value at the first and last sample of each plane.
    EXPECT_EQ(y[0], 82);
    EXPECT_EQ(y[1920 * 1080 - 1], 82);
    EXPECT_EQ(u[0], 90);
    EXPECT_EQ(v[960 * 540 - 1], 240);

    // No picture (a minimised window): nothing to send, still running.
    f = session.next_frame(2);
    ASSERT_TRUE(f);
    // An empty frame returns no frame and no error.
    EXPECT_EQ(*f, nullptr);
    EXPECT_EQ(session.state(), ShareSession::State::running);

    f = session.next_frame(3);
    ASSERT_FALSE(f);
    EXPECT_EQ(f.error(), "the shared window was closed");
    EXPECT_EQ(session.state(), ShareSession::State::ended);
    EXPECT_EQ(session.end_reason(), "the shared window was closed");
    EXPECT_EQ(destroyed, 1);  // the capture is released at once
    // An ended session keeps failing.
    EXPECT_FALSE(session.next_frame(4));
}

TEST(ShareSessionTest, AStillPictureGoesOutAgainOnlyOnceASecond) {
    int destroyed = 0;
    auto src = std::make_unique<FakeSource>(&destroyed);
    std::vector<uint8_t> grey(64 * 36 * 4, 120), other = grey;
    other[0] = 0;  // one pixel differs
    src->answers = {platform::BgrxFrame{64, 36, grey.data()}};
    auto* source = src.get();
    ShareSession session(std::move(src), *share_profile("1080p30"));
    // The timestamps step across exactly one repeat period to show where the boundary lies.
    const uint64_t t0 = 5'000'000, s = ShareSession::kStillRepeatUs;
    struct Step {
        uint64_t at;
        const std::vector<uint8_t>* picture;
        bool returned;
    } steps[] = {
        {t0, &grey, true},            // the first picture
        {t0 + 33'333, &grey, false},  // the same again: nothing to send
        {t0 + s - 1, &grey, false},
        {t0 + s, &grey, true},        // a second old: sent again
        {t0 + s + 10, &other, true},  // a change goes out at once
        {t0 + s + 20, &grey, true},   // and so does the change back
        {t0 + 2 * s + 20, &grey, true},
    };
    for (const auto& st : steps) {
        // A single answer per step, so this step's picture repeats until the next one.
        source->answers = {platform::BgrxFrame{64, 36, st.picture->data()}};
        auto f = session.next_frame(st.at);
        ASSERT_TRUE(f) << f.error();
        EXPECT_EQ(*f != nullptr, st.returned) << st.at - t0;
        // A returned frame carries the timestamp of the call that made it.
        if (*f) EXPECT_EQ(le((*f)->bytes.data() + 8, 8), st.at);
    }
    // Skipped pictures never end the session.
    EXPECT_EQ(session.state(), ShareSession::State::running);
}

// The page's side of a changed-rows message: the last picture with the
// message's rows put in. Fails the test on a malformed message.
std::vector<uint8_t> apply_changes(const std::vector<uint8_t>& last, std::span<const uint8_t> m) {
    // The flag bit is cleared from the height to get the real row count.
    const uint32_t w = uint32_t(le(m.data(), 4)), h = uint32_t(le(m.data() + 4, 4)) & ~kChangedRows;
    const size_t luma = size_t(w) * h, chroma = luma / 4, cw = w / 2;
    std::vector<uint8_t> out = last;
    const size_t n = le(m.data() + 16, 4);
    // Plane data starts after the header, the count and 8 bytes per run.
    size_t at = kFrameHeaderBytes + 4 + 8 * n;
    for (size_t i = 0; i < n; ++i) {
        const uint32_t first = uint32_t(le(m.data() + 20 + 8 * i, 4)), rows = uint32_t(le(m.data() + 24 + 8 * i, 4));
        // Every run starts on a band boundary and stays within the picture.
        EXPECT_EQ(first % kBandRows, 0u);
        EXPECT_LE(first + rows, h);
        const size_t yn = size_t(rows) * w, cn = size_t(rows / 2) * cw;
        uint8_t* y = out.data() + kFrameHeaderBytes;
        std::copy_n(m.data() + at, yn, y + size_t(first) * w);
        std::copy_n(m.data() + at + yn, cn, y + luma + size_t(first / 2) * cw);
        std::copy_n(m.data() + at + yn + cn, cn, y + luma + chroma + size_t(first / 2) * cw);
        at += yn + 2 * cn;
    }
    // Every byte is used, so the message has no trailing data.
    EXPECT_EQ(at, m.size());
    return out;
}

TEST(ShareSessionTest, OnlyChangedRowsGoOutAndRebuildThePicture) {
    int destroyed = 0;
    auto src = std::make_unique<FakeSource>(&destroyed);
    auto* source = src.get();
    ShareSession session(std::move(src), *share_profile("1080p30"));
    // 64 x 52: bands of rows 0-15, 16-31, 32-47 and the short one 48-51.
    constexpr uint32_t kH = 52;
    const std::vector<uint8_t> grey(64 * kH * 4, 120);
    auto with = [&](std::initializer_list<std::pair<int, int>> pixels) {
        auto p = grey;
        // Sets byte 2 of pixel (x, y), the red channel in BGRX order, to 250.
        for (auto [x, y] : pixels) p[size_t(y * 64 + x) * 4 + 2] = 250;
        return p;
    };
    // everything changes every band; wide has a different width, so it cannot be compared and goes
    // out whole.
    std::vector<uint8_t> everything(64 * kH * 4, 30), wide(80 * kH * 4, 120);
    // s is the repeat period. At 8+s the unchanged picture goes out again as a changed-rows
    // message with no runs, and the later "every band" step goes back to 8+s, which does not skip.
    const uint64_t s = ShareSession::kStillRepeatUs;
    struct Step {
        const char* what;
        std::vector<uint8_t> picture;
        uint32_t width;
        uint64_t at;
        bool partial;
        std::vector<std::pair<uint32_t, uint32_t>> runs;
    } steps[] = {
        {"first picture", grey, 64, 1, false, {}},
        {"top-left pixel", with({{0, 0}}), 64, 2, true, {{0, 16}}},
        {"back to grey", grey, 64, 3, true, {{0, 16}}},
        {"last row, short band", with({{63, 51}}), 64, 4, true, {{48, 4}}},
        {"grey again", grey, 64, 5, true, {{48, 4}}},
        {"two neighbouring bands", with({{5, 15}, {6, 16}}), 64, 6, true, {{0, 32}}},
        {"grey once more", grey, 64, 7, true, {{0, 32}}},
        {"first and last band", with({{1, 1}, {2, 50}}), 64, 8, true, {{0, 16}, {48, 4}}},
        {"unchanged, a second later", with({{1, 1}, {2, 50}}), 64, 8 + s, true, {}},
        {"grey at last", grey, 64, 9 + s, true, {{0, 16}, {48, 4}}},
        // 48 of 52 rows: not an eighth smaller, so whole.
        {"three bands", with({{0, 0}, {0, 16}, {0, 32}}), 64, 10 + s, false, {}},
        {"every band", everything, 64, 8 + s, false, {}},
        {"another size", wide, 80, 9 + s, false, {}},
    };
    std::vector<uint8_t> shown;
    for (const auto& st : steps) {
        source->answers = {platform::BgrxFrame{st.width, kH, st.picture.data()}};
        auto f = session.next_frame(st.at);
        ASSERT_TRUE(f && *f) << st.what;
        const I420Frame& frame = **f;
        EXPECT_EQ(frame.partial, st.partial) << st.what;
        const auto m = frame.message();
        EXPECT_EQ(le(m.data() + 8, 8), st.at) << st.what;
        // A whole message replaces what the page shows; a partial one is applied on top of it.
        if (!st.partial) {
            EXPECT_EQ(le(m.data() + 4, 4), kH) << st.what;
            shown.assign(m.begin(), m.end());
            continue;
        }
        EXPECT_EQ(le(m.data() + 4, 4), kH | kChangedRows) << st.what;
        ASSERT_EQ(le(m.data() + 16, 4), st.runs.size()) << st.what;
        for (size_t i = 0; i < st.runs.size(); ++i) {
            EXPECT_EQ(le(m.data() + 20 + 8 * i, 4), st.runs[i].first) << st.what;
            EXPECT_EQ(le(m.data() + 24 + 8 * i, 4), st.runs[i].second) << st.what;
        }
        shown = apply_changes(shown, m);
        // The page's rebuilt planes must equal the session's full frame; only the header differs.
        EXPECT_TRUE(std::equal(shown.begin() + kFrameHeaderBytes, shown.end(), frame.bytes.begin() + kFrameHeaderBytes,
                               frame.bytes.end()))
            << st.what << ": the page's picture differs from the capture";
    }
}

TEST(ShareSessionTest, OddSourceIsCroppedAndStopReleasesTheCapture) {
    int destroyed = 0;
    auto src = std::make_unique<FakeSource>(&destroyed);
    // 641x481 fits 1080p60 unscaled, so only the odd row and column are cropped.
    auto white = src->solid(641, 481, 255, 255, 255);
    src->answers = {white};
    ShareSession session(std::move(src), *share_profile("1080p60"));
    auto f = session.next_frame(1);
    ASSERT_TRUE(f && *f);
    EXPECT_EQ((*f)->width, 640u);
    EXPECT_EQ((*f)->height, 480u);
    // The last Y byte of the 640x480 plane holds the value for white.
    EXPECT_EQ((*f)->bytes[kFrameHeaderBytes + 640 * 480 - 1], 235);

    // Stopping a running session releases the capture and makes later calls fail with the stop
    // reason.
    session.stop();
    EXPECT_EQ(session.state(), ShareSession::State::stopped);
    EXPECT_EQ(destroyed, 1);
    auto after = session.next_frame(2);
    ASSERT_FALSE(after);
    EXPECT_EQ(after.error(), "the share was stopped");
}

TEST(ShareSessionTest, ScalingKeepsThePictureInPlace) {
    // Blue left half, white right half, scaled to half size.
    int destroyed = 0;
    auto src = std::make_unique<FakeSource>(&destroyed);
    // Starts all white, then the loop zeroes green and red in the left 1920 columns, leaving them
    // blue.
    auto frame = src->solid(3840, 2160, 255, 255, 255);
    for (uint32_t y = 0; y < 2160; ++y)
        for (uint32_t x = 0; x < 1920; ++x) {
            uint8_t* p = &src->pixels[(size_t(y) * 3840 + x) * 4];
            p[1] = p[2] = 0;
        }
    src->answers = {frame};
    ShareSession session(std::move(src), *share_profile("1080p30"));
    auto f = session.next_frame(1);
    ASSERT_TRUE(f && *f);
    const uint8_t* y = (*f)->bytes.data() + kFrameHeaderBytes;
    // Columns 958 and 961 lie near the seam at output column 960. With pixel centres kept in
    // place, each side still reads as its own solid half in every row.
    for (uint32_t row : {0u, 540u, 1079u}) {
        EXPECT_EQ(y[row * 1920 + 0], 41) << row;
        EXPECT_EQ(y[row * 1920 + 958], 41) << row;
        EXPECT_EQ(y[row * 1920 + 961], 235) << row;
        EXPECT_EQ(y[row * 1920 + 1919], 235) << row;
    }
}

// Both a bad source id and a bad profile id fail before any capture is opened.
TEST(ShareSessionTest, OpeningChecksTheIdsBeforeAnyCapture) {
    EXPECT_EQ(open_share_session("game", "1080p30").error(),
              "unknown share source \"game\": expected window:<id> or screen:<index>");
    EXPECT_EQ(open_share_session("screen:0", "4k").error(),
              "unknown quality profile \"4k\": expected 1080p30, 1080p60 or 1440p30");
}

TEST(ShareConsentTest, NamesTheSourceIsolatedAndBounded) {
    const std::string fsi = "\u2068", pdi = "\u2069";
    struct Case {
        Kind kind;
        std::string name;
        // The name must appear isolated, between U+2068 and U+2069, in both the Arabic and the
        // English sentence.
        std::string shown;  // the name as it appears in both sentences
        std::string_view ar, en;
    } cases[] = {
        {Kind::window, "Game — Level 3", "Game — Level 3", "مشاركة النافذة «", "share only the window “"},
        {Kind::screen, "DP-1", "DP-1", "مشاركة الشاشة «", "share only the monitor “"},
        // Markup stays text (the dialog shows plain text); a blank title reads as a dash.
        {Kind::window, "<b>x</b>", "<b>x</b>", "مشاركة النافذة «", "share only the window “"},
        {Kind::window, " \t", "—", "مشاركة النافذة «", "share only the window “"},
        {Kind::window, std::string(300, 'a'), std::string(120, 'a') + "…", "مشاركة النافذة «",
         "share only the window “"},
    };
    for (const auto& c : cases) {
        const ShareConsent consent = share_consent(c.kind, c.name);
        EXPECT_EQ(consent.title, "مشاركة الشاشة — Share screen");
        // The Arabic sentence holds the isolated name between its quote marks.
        EXPECT_NE(consent.question.find(std::string(c.ar) + fsi + c.shown + pdi + "» وحدها"), std::string::npos)
            << consent.question;
        EXPECT_NE(consent.question.find(std::string(c.en) + fsi + c.shown + pdi + "”"), std::string::npos)
            << consent.question;
    }
}

// Two monitors, handles 11 and 12, of which only the first has a name, and one titled window, 77;
// every other query fails or returns nothing.
struct NamedCapture : platform::ScreenCapture {
    Result<std::vector<platform::MonitorHandle>> list_monitors() override {
        return std::vector<platform::MonitorHandle>{11, 12};
    }
    Result<std::string> monitor_name(platform::MonitorHandle m) override {
        return m == 11 ? std::string("HDMI-1") : std::string();
    }
    Result<uint32_t> monitor_width(platform::MonitorHandle) override { return 0u; }
    Result<uint32_t> monitor_height(platform::MonitorHandle) override { return 0u; }
    Result<platform::RgbaImage> capture_monitor(platform::MonitorHandle) override { return err("n/a"); }
    Result<std::vector<platform::WindowHandle>> list_windows() override { return err("n/a"); }
    Result<bool> window_is_minimized(platform::WindowHandle) override { return err("n/a"); }
    Result<std::string> window_title(platform::WindowHandle w) override {
        if (w == 77) return std::string("Editor");
        return err("no window " + std::to_string(w));
    }
    Result<std::string> window_app_name(platform::WindowHandle) override { return err("n/a"); }
    Result<uint32_t> window_width(platform::WindowHandle) override { return err("n/a"); }
    Result<uint32_t> window_height(platform::WindowHandle) override { return err("n/a"); }
    Result<platform::RgbaImage> capture_window(platform::WindowHandle) override { return err("n/a"); }
};

// Window 78 passes the capture's error through. Monitor 1, whose name is empty, gets the numbered
// fallback "2", and index 2 is past the two monitors.
TEST(ShareConsentTest, SourceNamesAsThePickerListsThem) {
    NamedCapture capture;
    struct Case {
        ShareSource source;
        bool ok;
        std::string_view text;  // the name, or the error
    } cases[] = {
        {{Kind::window, 77}, true, "Editor"},
        {{Kind::window, 78}, false, "no window 78"},
        {{Kind::screen, 0}, true, "HDMI-1"},
        {{Kind::screen, 1}, true, "الشاشة 2"},
        {{Kind::screen, 2}, false, "no monitor 2 (2 connected)"},
    };
    for (const auto& c : cases) {
        auto name = share_source_name(capture, c.source);
        ASSERT_EQ(bool(name), c.ok) << c.text;
        EXPECT_EQ(c.ok ? *name : name.error(), c.text);
    }
}

}  // namespace
}  // namespace qorvel::share
