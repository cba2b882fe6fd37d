/*
 * Tests the window commands against FakeApp, which records each framework call as "op:label" in
 * ops, can fail chosen ops, and defers destruction until run_posted. They cover the overlay's
 * definition, its toggle state machine and always-on-top switch, and the pure placement rules
 * overlay_position and main_window_geometry. They also cover the main window's minimise, maximise
 * and close commands, including which failures surface and which are ignored.
 */
#include <gtest/gtest.h>

#include <tuple>

#include "fake_app.h"
#include "qorvel/commands/windows.h"

using namespace qorvel;
using namespace qorvel::commands;
using test::FakeApp;
using Ops = std::vector<std::string>;

namespace {

// Most tests need an existing "main" window, because the overlay is placed from it and the
// main-window commands act on it.
FakeApp with_main() {
    FakeApp app;
    app.windows["main"] = {};
    return app;
}

TEST(OverlayDef, Properties) {
    auto d = overlay_window_def();
    EXPECT_EQ(d.label, "overlay");
    EXPECT_EQ(d.url, "/#/overlay");
    EXPECT_EQ(d.title, "تراكب قورفل — Qorvel Overlay");
    EXPECT_EQ(d.width, 260);
    EXPECT_EQ(d.height, 330);
    EXPECT_FALSE(d.decorations);
    EXPECT_TRUE(d.transparent);
    EXPECT_TRUE(d.always_on_top);
    EXPECT_TRUE(d.skip_taskbar);
    EXPECT_FALSE(d.shadow);
    EXPECT_TRUE(d.visible);
    EXPECT_TRUE(d.resizable);
}

// Overlay states: absent, visible, hidden. Each row starts from a state,
// calls toggle_overlay_window with show, then lets the event loop run.
TEST(Overlay, StateTable) {
    enum State { absent, visible, hidden };
    struct Row {
        State from;
        std::optional<bool> show;
        bool reply;
        State to;
        Ops ops;
    };
    // The reply is whether the overlay is visible afterwards. Asking to hide an absent overlay
    // does nothing and replies false. With no show argument, a visible overlay is destroyed, while
    // a hidden one is shown again.
    const Row rows[] = {
        {absent, std::nullopt, true, visible, {"create_window:overlay", "show:overlay", "set_focus:overlay"}},
        {absent, true, true, visible, {"create_window:overlay", "show:overlay", "set_focus:overlay"}},
        {absent, false, false, absent, {}},
        {visible, true, true, visible, {"show:overlay", "unminimize:overlay", "set_focus:overlay"}},
        {visible, false, false, absent, {"destroy_later:overlay"}},
        {visible, std::nullopt, false, absent, {"destroy_later:overlay"}},
        {hidden, std::nullopt, true, visible, {"show:overlay", "unminimize:overlay", "set_focus:overlay"}},
        {hidden, true, true, visible, {"show:overlay", "unminimize:overlay", "set_focus:overlay"}},
        {hidden, false, false, absent, {"destroy_later:overlay"}},
    };
    for (size_t i = 0; i < std::size(rows); ++i) {
        const Row& r = rows[i];
        FakeApp app = with_main();
        if (r.from != absent) {
            ASSERT_TRUE(app.create_window(overlay_window_def()));
            app.windows["overlay"].visible = r.from == visible;
            // Clearing ops leaves only the toggle's own calls for comparison.
            app.ops.clear();
        }
        auto res = toggle_overlay_window(app, r.show);
        ASSERT_TRUE(res) << "row " << i;
        EXPECT_EQ(*res, r.reply) << "row " << i;
        EXPECT_EQ(app.ops, r.ops) << "row " << i;
        // Destruction waits for the event loop: the window is still there
        // when the command replies.
        if (r.to == absent && r.from != absent) {
            EXPECT_TRUE(app.has_window("overlay")) << "row " << i;
        }
        // Runs the deferred work, such as destroy_later, the way the event loop would.
        app.run_posted();
        EXPECT_EQ(app.has_window("overlay"), r.to != absent) << "row " << i;
        if (r.to == visible) {
            EXPECT_TRUE(app.windows["overlay"].visible) << "row " << i;
        }
        // The count includes "main": one window when the overlay is gone, two otherwise.
        EXPECT_EQ(app.windows.size(), r.to == absent ? 1u : 2u) << "row " << i;
    }
}

TEST(Overlay, SequencesKeepOneWindowAndReuseHiddenOne) {
    FakeApp app = with_main();
    EXPECT_TRUE(*toggle_overlay_window(app, std::nullopt));  // opens
    EXPECT_TRUE(app.windows["overlay"].always_on_top);       // starts pinned
    ASSERT_TRUE(set_overlay_always_on_top(app, false));
    EXPECT_FALSE(app.windows["overlay"].always_on_top);
    // Showing an overlay that already exists reuses it rather than building a second.
    EXPECT_TRUE(*toggle_overlay_window(app, true));  // still one window, same build
    EXPECT_EQ(app.builds, 1);
    app.windows["overlay"].visible = false;  // a close request hid it
    EXPECT_TRUE(*toggle_overlay_window(app, std::nullopt));
    // A hidden overlay is shown in place, so its generation stays 1.
    EXPECT_EQ(app.windows["overlay"].generation, 1);  // same window, page kept
    EXPECT_FALSE(*toggle_overlay_window(app, std::nullopt));
    app.run_posted();
    EXPECT_FALSE(app.has_window("overlay"));
    // After destruction, a toggle builds from the definition again. That gives generation 2 and
    // always-on-top on again despite the earlier unpinning.
    EXPECT_TRUE(*toggle_overlay_window(app, std::nullopt));  // a new build, pinned again
    EXPECT_EQ(app.windows["overlay"].generation, 2);
    EXPECT_TRUE(app.windows["overlay"].always_on_top);
}

TEST(Overlay, FailuresAreIgnoredExceptBuilding) {
    FakeApp app = with_main();
    app.failing = {"create_window"};
    auto r = toggle_overlay_window(app, std::nullopt);
    ASSERT_FALSE(r);
    // Only a failed build is reported as an error.
    EXPECT_EQ(r.error(), "فشل إنشاء نافذة التراكب");

    app.failing = {"show", "set_focus"};
    EXPECT_TRUE(*toggle_overlay_window(app, true));  // built; show/focus failures ignored
    app.failing = {"show", "unminimize", "set_focus"};
    EXPECT_TRUE(*toggle_overlay_window(app, true));
    // A failing show does not stop the unminimize and set_focus calls after it.
    EXPECT_EQ(Ops(app.ops.end() - 3, app.ops.end()),
              (Ops{"show:overlay", "unminimize:overlay", "set_focus:overlay"}));  // all three still tried

    // A failed visibility query counts as not visible: the target is show.
    app.failing = {"is_visible"};
    EXPECT_TRUE(*toggle_overlay_window(app, std::nullopt));
    app.failing = {"destroy_later"};
    // Even if destroy_later fails, the reply still says the overlay is not visible.
    EXPECT_FALSE(*toggle_overlay_window(app, false));
}

// Each row: the main window's outer rectangle and its screen's usable area, and where the
// 260x330 overlay starts (none: the system places it).
TEST(OverlayPosition, Table) {
    using fw::Rect;
    struct Row {
        const char* what;
        Rect main, available;
        std::optional<fw::Point> at;
        bool visible = true, minimized = false;
    };
    const Rect hd{0, 0, 1920, 1080};
    // x follows the room beside the main window. In the first row the right edge is 100 + 1240 =
    // 1340. In the second, left of 600 gives 600 - 260 = 340. In the third, 340 px on both sides
    // chooses the right, at 1580. With main 1660 wide, 1920 - 1660 = 260 fits exactly. At 1661
    // only 259 remain, so the overlay goes over the main window's content.
    const Row rows[] = {
        {"more room on the right", {100, 50, 1240, 820}, hd, fw::Point{1340, 270}},
        {"more room on the left", {600, 100, 1240, 820}, hd, fw::Point{340, 320}},
        {"as much room either side: right", {340, 0, 1240, 820}, hd, fw::Point{1580, 220}},
        {"exactly the overlay's width on the right", {0, 0, 1660, 900}, hd, fw::Point{1660, 220}},
        {"a pixel short either side: over the content", {0, 0, 1661, 900}, hd, fw::Point{700, 280}},
        {"maximised", hd, hd, fw::Point{830, 280}},
        {"maximised on 1280x800", {0, 0, 1280, 800}, {0, 0, 1280, 800}, fw::Point{510, 280}},
        {"maximised below a panel: lifted clear of the bottom bars",
         {0, 0, 1366, 728},
         {0, 0, 1366, 728},
         fw::Point{553, 268}},
        {"at its least height: no higher than the in-app panel",
         {0, 0, 1280, 620},
         {0, 0, 1280, 800},
         fw::Point{510, 220}},
        {"beside, near the bottom: lifted inside", {100, 700, 1240, 820}, hd, fw::Point{1340, 750}},
        {"top above the screen: lowered inside", {100, -300, 1240, 820}, hd, fw::Point{1340, 0}},
        {"past the right edge: left of it", {1000, 0, 1240, 820}, hd, fw::Point{740, 220}},
        {"wider than the screen: centred on the window", {-50, 0, 2000, 1000}, hd, fw::Point{820, 280}},
        {"centre past the screen's edge: clamped", {-3000, 0, 5000, 900}, hd, fw::Point{0, 280}},
        {"second screen below a panel", {1920, 30, 1920, 1050}, {1920, 30, 1920, 1050}, fw::Point{2750, 310}},
        {"screen smaller than the overlay: its top-left", {0, 0, 200, 300}, {0, 0, 200, 300}, fw::Point{0, 0}},
        {"hidden main window", {100, 50, 1240, 820}, hd, std::nullopt, false, false},
        {"minimised main window", {100, 50, 1240, 820}, hd, std::nullopt, true, true},
    };
    for (const Row& r : rows) {
        // The second argument is the overlay's 260x330 size.
        const auto at = overlay_position(fw::WindowPlacement{r.main, r.available, r.visible, r.minimized}, {260, 330});
        ASSERT_EQ(at.has_value(), r.at.has_value()) << r.what;
        if (at) {
            EXPECT_EQ(at->x, r.at->x) << r.what;
            EXPECT_EQ(at->y, r.at->y) << r.what;
        }
    }
    // Without a main window placement the result is none, so the system places the overlay.
    EXPECT_FALSE(overlay_position(std::nullopt, {260, 330})) << "no main window";
}

// Each row: the usable area of the screen (none: no screen known) and the main window's first
// size, least size and place (none: the system places it), for 1240x820 asked, at least 900x620.
TEST(MainWindowGeometry, Table) {
    using fw::Rect;
    struct Row {
        const char* what;
        std::optional<Rect> available;
        fw::Size size, minimum;
        std::optional<fw::Point> at;
    };
    // For 1280x800 less a 32 px panel, the height is cut to 768 and x = (1280 - 1240) / 2 = 20,
    // with y at the area's top, 32. For a width of 1239, y = (1080 - 820) / 2 = 130. When the size
    // asked fits, no position is set. A zero-width area is treated like no screen.
    const Row rows[] = {
        {"1920x1080: as asked", Rect{0, 0, 1920, 1080}, {1240, 820}, {900, 620}, std::nullopt},
        {"exactly the size asked", Rect{0, 0, 1240, 820}, {1240, 820}, {900, 620}, std::nullopt},
        {"1024x768: the whole area", Rect{0, 0, 1024, 768}, {1024, 768}, {900, 620}, fw::Point{0, 0}},
        {"1280x800 less a 32 px panel: as high as the area, centred across",
         Rect{0, 32, 1280, 768},
         {1240, 768},
         {900, 620},
         fw::Point{20, 32}},
        {"a pixel too narrow", Rect{0, 0, 1239, 1080}, {1239, 820}, {900, 620}, fw::Point{0, 130}},
        {"smaller than the least size: the least size too",
         Rect{0, 0, 800, 600},
         {800, 600},
         {800, 600},
         fw::Point{0, 0}},
        {"second screen on the left", Rect{-1024, 0, 1024, 768}, {1024, 768}, {900, 620}, fw::Point{-1024, 0}},
        {"no screen known", std::nullopt, {1240, 820}, {900, 620}, std::nullopt},
        {"an empty area", Rect{0, 0, 0, 0}, {1240, 820}, {900, 620}, std::nullopt},
    };
    for (const Row& r : rows) {
        const MainWindowGeometry g = main_window_geometry({1240, 820}, {900, 620}, r.available);
        EXPECT_EQ(g.size.width, r.size.width) << r.what;
        EXPECT_EQ(g.size.height, r.size.height) << r.what;
        EXPECT_EQ(g.minimum.width, r.minimum.width) << r.what;
        EXPECT_EQ(g.minimum.height, r.minimum.height) << r.what;
        ASSERT_EQ(g.position.has_value(), r.at.has_value()) << r.what;
        if (g.position) {
            EXPECT_EQ(g.position->x, r.at->x) << r.what;
            EXPECT_EQ(g.position->y, r.at->y) << r.what;
        }
        // Nothing of the window lies past the area.
        if (r.available && r.available->width > 0 && g.position) {
            // An empty area is skipped because its bounds mean nothing.
            EXPECT_GE(g.position->x, r.available->x) << r.what;
            EXPECT_LE(g.position->x + g.size.width, r.available->x + r.available->width) << r.what;
            EXPECT_LE(g.position->y + g.size.height, r.available->y + r.available->height) << r.what;
        }
    }
}

TEST(MainWindowGeometry, FitsTheDefinition) {
    fw::WindowDef d;
    d.width = 1240, d.height = 820, d.min_width = 900, d.min_height = 620;
    // fit_main_window writes the computed size, least size and position into the definition
    // itself.
    fit_main_window(d, fw::Rect{0, 0, 1024, 768});
    // The least size stays 900x620 because the 1024x768 area is larger than it.
    EXPECT_EQ(std::tuple(d.width, d.height, d.min_width, d.min_height), std::tuple(1024, 768, 900, 620));
    ASSERT_TRUE(d.position);
    EXPECT_EQ(std::tuple(d.position->x, d.position->y), std::tuple(0, 0));
    fw::WindowDef roomy;
    roomy.width = 1240, roomy.height = 820;
    fit_main_window(roomy, fw::Rect{0, 0, 1920, 1080});
    EXPECT_EQ(std::tuple(roomy.width, roomy.height), std::tuple(1240, 820));
    // When the window fits, position stays unset and the system decides.
    EXPECT_FALSE(roomy.position);
}

TEST(Overlay, BuiltWhereTheRuleSaysFromTheMainWindow) {
    FakeApp app = with_main();
    // This is the table's "more room on the left" main rectangle, so the expected start is the
    // same: 340, 320.
    app.windows["main"].outer = {600, 100, 1240, 820};
    ASSERT_TRUE(*toggle_overlay_window(app, std::nullopt));
    ASSERT_TRUE(app.windows["overlay"].def.position);
    EXPECT_EQ(app.windows["overlay"].def.position->x, 340);
    EXPECT_EQ(app.windows["overlay"].def.position->y, 320);

    // Without the main window's placement the system places it, as before.
    for (const char* fault : {"no main window", "placement"}) {
        FakeApp other = with_main();
        // A failed placement query and a missing main window both leave the overlay unplaced, and
        // building still succeeds.
        if (std::string(fault) == "placement")
            other.failing = {"placement"};
        else
            other.windows.erase("main");
        ASSERT_TRUE(*toggle_overlay_window(other, std::nullopt)) << fault;
        EXPECT_FALSE(other.windows["overlay"].def.position) << fault;
    }
}

TEST(Overlay, AlwaysOnTopWithoutOverlayIsNull) {
    FakeApp app = with_main();
    // With no overlay, the call succeeds and makes no framework calls.
    EXPECT_TRUE(set_overlay_always_on_top(app, false));
    EXPECT_TRUE(set_overlay_always_on_top(app, true));
    EXPECT_TRUE(app.ops.empty());
    ASSERT_TRUE(app.create_window(overlay_window_def()));
    app.failing = {"set_always_on_top"};
    auto s = set_overlay_always_on_top(app, false);
    ASSERT_FALSE(s);
    // The framework's failure text is passed through as the error.
    EXPECT_EQ(s.error(), "set_always_on_top failed");
}

TEST(MainWindow, CommandsActOnMainAndSkipAMissingOne) {
    FakeApp none;
    // A missing main window is not an error, and no call is made.
    EXPECT_TRUE(window_minimize(none));
    EXPECT_TRUE(window_toggle_maximize(none));
    EXPECT_TRUE(window_close(none));
    EXPECT_TRUE(none.ops.empty());

    FakeApp app = with_main();
    EXPECT_TRUE(window_minimize(app));
    EXPECT_TRUE(window_minimize(app));  // already minimised
    EXPECT_TRUE(app.windows["main"].minimized);
    EXPECT_TRUE(window_toggle_maximize(app));
    EXPECT_TRUE(app.windows["main"].maximized);
    EXPECT_TRUE(window_toggle_maximize(app));
    // The second toggle unmaximizes because the first maximized.
    EXPECT_FALSE(app.windows["main"].maximized);  // back to its former size
    EXPECT_TRUE(window_close(app));
    // Closing only hides the main window.
    EXPECT_TRUE(app.has_window("main"));  // hidden, not destroyed
    EXPECT_FALSE(app.windows["main"].visible);
    EXPECT_EQ(app.ops, (Ops{"minimize:main", "minimize:main", "maximize:main", "unmaximize:main", "hide:main"}));
}

TEST(MainWindow, FailuresCarryTheFrameworkText) {
    FakeApp app = with_main();
    app.failing = {"minimize", "hide", "maximize"};
    EXPECT_EQ(window_minimize(app).error(), "minimize failed");
    EXPECT_EQ(window_close(app).error(), "hide failed");
    EXPECT_EQ(window_toggle_maximize(app).error(), "maximize failed");
    // A failed maximised query leads to maximise.
    app.failing = {"is_maximized"};
    // The window really is maximised, yet the failed query still leads to maximize.
    app.windows["main"].maximized = true;
    EXPECT_TRUE(window_toggle_maximize(app));
    EXPECT_EQ(app.ops.back(), "maximize:main");
}

}  // namespace
