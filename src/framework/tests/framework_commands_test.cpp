/*
 * Checks the framework command table and the replies its commands give through FakeHost, which
 * exposes window state, logged window operations, notifications and folder lookups as plain
 * fields. Each test builds its own host and sets fields on its windows or services. It then calls
 * commands by their "plugin:module|command" id, with a caller window and JSON arguments, and
 * compares the reply list with ok(...) or fails(...). Cases within a test run in order on the same
 * host, so one case can leave state that the next one reads. Notification commands reply later,
 * through the host's replies field, once the service answers.
 */
#include "qorvel/framework/framework_commands.h"

#include <gtest/gtest.h>

#include <set>

#include "fake_host.h"
#include "qorvel/testing/support.h"

namespace qorvel::fw::test {
namespace {

// Appended after a label that the "window not found" message cuts to 200 characters, as the
// 300-character title case expects.
constexpr char kEllipsis[] = "\xE2\x80\xA6";

// True when the test support reports the running system as "windows"; Paths uses it to choose
// drive roots and the backslash separator.
bool on_windows() { return std::string_view(qorvel::testing::system_facts().name) == "windows"; }

// Every entry is a command the ACL grants to both windows, once; a granted
// command without an entry says so.
TEST(FrameworkCommands, TheTableHoldsGrantedCommandsOnly) {
    const auto grants = acl::resolve_capabilities();
    std::set<std::string> seen;
    for (const auto& e : framework_commands()) {
        const std::string id = acl::command_id(e.module, e.command);
        // set::insert returns false for an id already seen, so a duplicate entry fails here with
        // its id.
        EXPECT_TRUE(seen.insert(id).second) << id << " twice";
        EXPECT_TRUE(grants.allows(id, "main", "main", true)) << id;
        EXPECT_TRUE(grants.allows(id, "overlay", "overlay", true)) << id;
        // Exactly one of the three handler kinds (now, on_window, later) must be set; the sum of
        // the null checks counts them.
        EXPECT_EQ((e.now != nullptr) + (e.on_window != nullptr) + (e.later != nullptr), 1) << id;
    }
    // The table holds 64 distinct ids, so adding or removing an entry means changing this count.
    EXPECT_EQ(seen.size(), 64u);

    FakeHost host;
    // These ids are in the table but answer with an unsupported error when main calls them with no
    // arguments.
    for (const char* id : {"plugin:menu|new", "plugin:tray|set_tooltip", "plugin:image|from_bytes",
                           "plugin:resources|close", "plugin:app|register_listener", "plugin:notification|batch",
                           "plugin:window|activity_name", "plugin:window|scene_identifier"})
        EXPECT_EQ(host.call("main", id), fails(std::string(id) + " is not supported on this platform")) << id;
    // A window command without a body still names its window first.
    EXPECT_EQ(host.call("main", "plugin:window|activity_name", {{"label", "gone"}}), fails("window not found: gone"));
}

// What a window command reads, in physical pixels of the addressed window
// (the "label" argument, else the caller).
TEST(FrameworkCommands, WindowQueries) {
    FakeHost host;
    auto& main = host.windows["main"];
    main.scale = 1.5;
    // Puts main on the second screen, which is why current_monitor for main answers with the
    // "right" record while overlay answers null.
    main.screen = host.screens[1];
    auto& overlay = host.windows["overlay"];
    overlay.is_decorated = false;
    overlay.is_on_top = true;
    overlay.window_title = "overlay title";
    // Keys in this order, as records cross to the page.
    const Json left = {{"name", "left"},
                       {"size", {{"width", 1920}, {"height", 1080}}},
                       {"position", {{"x", 0}, {"y", 0}}},
                       {"scaleFactor", 1.5}};
    const Json right = {{"name", "right"},
                        {"size", {{"width", 1920}, {"height", 1080}}},
                        {"position", {{"x", 1280}, {"y", 0}}},
                        {"scaleFactor", 1.0}};
    // An absent label addresses the caller. An unknown label fails, while get_all_windows ignores
    // it. A numeric label such as 7 does not fail and answers "Qorvel". monitor_from_point needs
    // both coordinates as numbers, so a string x fails.
    struct Case {
        const char* command;
        Json args;
        std::vector<Reply> expected;
    } cases[] = {
        {"inner_size", {}, ok({{"width", 1200}, {"height", 900}})},
        {"outer_size", {}, ok({{"width", 1203}, {"height", 945}})},
        {"inner_position", {}, ok({{"x", 15}, {"y", 60}})},
        {"outer_position", {}, ok({{"x", 13}, {"y", 15}})},
        {"inner_size", {{"label", "overlay"}}, ok({{"width", 800}, {"height", 600}})},
        {"scale_factor", {}, ok(1.5)},
        {"cursor_position", {}, ok({{"x", 150}, {"y", 75}})},
        {"title", {{"label", "overlay"}}, ok("overlay title")},
        {"is_decorated", {}, ok(true)},
        {"is_decorated", {{"label", "overlay"}}, ok(false)},
        {"is_always_on_top", {{"label", "overlay"}}, ok(true)},
        {"is_maximized", {}, ok(false)},
        {"is_closable", {}, ok(true)},
        {"current_monitor", {}, ok(right)},
        {"current_monitor", {{"label", "overlay"}}, ok(nullptr)},
        {"primary_monitor", {}, ok(left)},
        {"available_monitors", {}, ok(Json::array({left, right}))},
        {"monitor_from_point", {{"x", 1300}, {"y", 10}}, ok(right)},
        {"monitor_from_point", {{"x", 5000}, {"y", 10}}, ok(nullptr)},
        {"monitor_from_point", {{"x", "1"}, {"y", 10}}, fails("missing x or y")},
        {"theme", {}, ok("light")},
        {"get_all_windows", {{"label", "gone"}}, ok(Json::array({"main", "overlay"}))},
        {"title", {{"label", "gone"}}, fails("window not found: gone")},
        {"title", {{"label", std::string(300, 'w')}}, fails("window not found: " + std::string(200, 'w') + kEllipsis)},
        {"title", {{"label", 7}}, ok("Qorvel")},
    };
    // The command name is prefixed with the window plugin id and always called from main, so cases
    // without a label read main.
    for (const auto& c : cases)
        EXPECT_EQ(host.call("main", std::string("plugin:window|") + c.command, c.args), c.expected)
            << c.command << " " << c.args.dump();
    // Webview size and position follow the caller's window: overlay's 800x600 and main's (15, 60)
    // equal the inner_size and inner_position cases above.
    EXPECT_EQ(host.call("overlay", "plugin:webview|webview_size"), ok({{"width", 800}, {"height", 600}}));
    EXPECT_EQ(host.call("main", "plugin:webview|webview_position"), ok({{"x", 15}, {"y", 60}}));
    // Each window is listed with a webview of the same label, in window-list order.
    EXPECT_EQ(host.call("main", "plugin:webview|get_all_webviews"),
              ok(Json::array(
                  {{{"label", "main"}, {"windowLabel", "main"}}, {{"label", "overlay"}, {"windowLabel", "overlay"}}})));
    EXPECT_EQ(host.call("main", "plugin:webview|internal_toggle_devtools"), ok(nullptr));
    // The host's dark flag alone turns the "light" answer above into "dark".
    host.dark = true;
    EXPECT_EQ(host.call("main", "plugin:window|theme"), ok("dark"));
}

// Each case runs as the named caller and is checked both for its reply and for the operations the
// host logged during that case.
TEST(FrameworkCommands, WindowActions) {
    FakeHost host;
    // Overlay is neither resizable nor draggable, so internal_toggle_maximize does nothing for it
    // and start_dragging fails, while a plain toggle_maximize still maximizes it.
    host.windows["overlay"].is_resizable = false;
    host.windows["overlay"].can_drag = false;
    // The cases share the host in order. Main's second toggle_maximize unmaximizes because the
    // first left main maximized. internal_toggle_maximize then maximizes main again.
    struct Case {
        const char* caller;
        const char* command;
        Json args;
        std::vector<Reply> expected;
        std::vector<std::string> ops;
    } cases[] = {
        {"main", "minimize", {}, ok(nullptr), {"minimize:main"}},
        {"overlay", "minimize", {{"label", "main"}}, ok(nullptr), {"minimize:main"}},
        {"main", "toggle_maximize", {}, ok(nullptr), {"maximize:main"}},
        {"main", "toggle_maximize", {}, ok(nullptr), {"unmaximize:main"}},
        {"main", "internal_toggle_maximize", {}, ok(nullptr), {"maximize:main"}},
        {"overlay", "internal_toggle_maximize", {}, ok(nullptr), {}},  // fixed size
        {"overlay", "toggle_maximize", {}, ok(nullptr), {"maximize:overlay"}},
        {"main", "hide", {}, ok(nullptr), {"hide:main"}},
        {"main", "show", {}, ok(nullptr), {"show:main"}},
        {"main", "set_focus", {{"label", "overlay"}}, ok(nullptr), {"set_focus:overlay"}},
        {"overlay", "set_always_on_top", {{"value", true}}, ok(nullptr), {"on_top:overlay"}},
        {"overlay", "set_always_on_top", {{"value", "yes"}}, fails("missing boolean argument value"), {}},
        {"main", "start_dragging", {}, ok(nullptr), {}},
        {"overlay", "start_dragging", {}, fails("the window system refused to move the window"), {}},
        {"main", "unmaximize", {{"label", "gone"}}, fails("window not found: gone"), {}},
    };
    for (const auto& c : cases) {
        // Clearing the log keeps each case's expected ops limited to its own call.
        host.ops.clear();
        EXPECT_EQ(host.call(c.caller, std::string("plugin:window|") + c.command, c.args), c.expected) << c.command;
        EXPECT_EQ(host.ops, c.ops) << c.command;
    }
    // Close is checked by each window's close counter rather than the ops log; only the labelled
    // overlay counts one.
    EXPECT_EQ(host.call("main", "plugin:window|close", {{"label", "overlay"}}), ok(nullptr));
    EXPECT_EQ(host.windows["overlay"].closes, 1);
    EXPECT_EQ(host.windows["main"].closes, 0);
}

// Application facts and notification permission, each asked by overlay with no arguments.
TEST(FrameworkCommands, AppAndNotificationPermission) {
    FakeHost host;
    struct Case {
        const char* id;
        std::vector<Reply> expected;
    } cases[] = {
        {"plugin:app|name", ok("Qorvel")},
        {"plugin:app|version", ok("1.2.3")},
        {"plugin:app|identifier", ok("com.qorvel.desktop")},
        {"plugin:app|framework_version", ok("qt-6.4.2")},
        {"plugin:app|bundle_type", ok(nullptr)},
        {"plugin:app|supports_multiple_windows", ok(true)},
        {"plugin:notification|is_permission_granted", ok(true)},
        {"plugin:notification|request_permission", ok("granted")},
        {"plugin:notification|permission_state", ok("granted")},
        {"plugin:notification|check_permissions", ok({{"display", "granted"}})},
    };
    for (const auto& c : cases) EXPECT_EQ(host.call("overlay", c.id), c.expected) << c.id;
}

// A notification is answered when the service has, with its error if any.
TEST(FrameworkCommands, NotificationsAnswerWhenTheServiceHas) {
    FakeHost host;
    // notify and show reply nothing at once, and nothing is sent until the service answers.
    EXPECT_TRUE(
        host.call("main", "plugin:notification|notify", {{"options", {{"title", "t"}, {"body", "b"}}}}).empty());
    // A non-string body is accepted and sent as an empty body, as the sent pairs below show.
    EXPECT_TRUE(host.call("main", "plugin:notification|show", {{"title", "x"}, {"body", 5}}).empty());
    EXPECT_TRUE(host.notes.sent.empty());
    // answer_all settles both pending calls, which then reach host.replies as two replies of true
    // and null.
    host.notes.answer_all();
    EXPECT_EQ(host.replies, (std::vector<Reply>{{true, nullptr}, {true, nullptr}}));
    // The title and body are read both from an "options" object and from top-level arguments.
    EXPECT_EQ(host.notes.sent, (std::vector<std::pair<std::string, std::string>>{{"t", "b"}, {"x", ""}}));

    // With the service failing, the deferred reply carries the service's error text.
    host.notes.fail = true;
    EXPECT_TRUE(host.call("main", "plugin:notification|notify", {{"title", "t"}}).empty());
    host.notes.answer_all();
    EXPECT_EQ(host.replies, fails("notification service down"));
}

TEST(FrameworkCommands, Paths) {
    FakeHost host;
    // Roots, home and separator follow the platform so the expectations match its native path
    // rules.
    const bool win = on_windows();
    const std::string root = win ? "C:\\data" : "/data";
    const std::string home = win ? "C:\\Users\\u" : "/home/u";
    // Only videos and home are set. Directory 10 resolves to the videos root and 17 to home in the
    // cases below; the others tried, 11 and 1, fail as unknown.
    host.folders[Folder::videos] = root;
    host.folders[Folder::home] = home;
    const std::string sep = win ? "\\" : "/";
    // dirname and basename keep "/" as given, while normalize, join and resolve_directory answer
    // with the platform separator. extname gives only the last extension, "gz" for "b.tar.gz".
    struct Case {
        const char* command;
        Json args;
        std::vector<Reply> expected;
    } cases[] = {
        {"basename", {{"path", "a/b.txt"}}, ok("b.txt")},
        {"basename", {{"path", "a/"}}, ok("")},
        {"dirname", {{"path", "a/b/c.txt"}}, ok("a/b")},
        {"extname", {{"path", "a/b.tar.gz"}}, ok("gz")},
        {"extname", {{"path", "a/b"}}, fails("path has no extension")},
        {"is_absolute", {{"path", root + sep + "x"}}, ok(true)},
        {"is_absolute", {{"path", "x/y"}}, ok(false)},
        {"normalize", {{"path", "a/./b/../c"}}, ok("a" + sep + "c")},
        {"basename", {{"path", 1}}, fails("missing string argument path")},
        {"join", {{"paths", {"a", "b", "../c"}}}, ok("a" + sep + "c")},
        {"join", {{"paths", "a"}}, fails("missing array argument paths")},
        {"join", {{"paths", {"a", 1}}}, fails("paths must be strings")},
        {"resolve_directory", {{"directory", 10}}, ok(root)},
        {"resolve_directory", {{"directory", 10}, {"path", "clips/../a.png"}}, ok(root + sep + "a.png")},
        {"resolve_directory", {{"directory", 17}, {"path", 3}}, ok(home)},
        {"resolve_directory", {{"directory", 11}}, fails("unknown path")},
        {"resolve_directory", {{"directory", 1}}, fails("unknown path")},  // the system has no music folder
        {"resolve_directory", {{"directory", "10"}}, fails("missing argument directory")},
    };
    // Each case calls plugin:path|command from main. A non-string optional path, as with directory
    // 17, is ignored, but a directory given as a string fails.
    for (const auto& c : cases)
        EXPECT_EQ(host.call("main", std::string("plugin:path|") + c.command, c.args), c.expected)
            << c.command << " " << c.args.dump();
    // resolve depends on the working directory, so only its absoluteness is checked, by feeding
    // the result back to is_absolute.
    auto resolved = host.call("main", "plugin:path|resolve", {{"paths", {"a", "b"}}});
    ASSERT_EQ(resolved.size(), 1u);
    ASSERT_TRUE(resolved[0].ok);
    EXPECT_TRUE(host.call("main", "plugin:path|is_absolute", {{"path", resolved[0].value}})[0].value.get<bool>());
}

}  // namespace
}  // namespace qorvel::fw::test
