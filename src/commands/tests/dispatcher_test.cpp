/*
 * Tests the command dispatcher: matching names, reading arguments, and shaping replies. FakeBodies
 * stands in for the command bodies, and a FakeApp stands in for the framework. Each call builds a
 * CommandCall whose reply slot fills an Outcome. Tests then check whether dispatch took the name,
 * whether it replied, and what reached the body. The argument cases pin the exact error texts,
 * check that no body runs when an argument fails, and cover null, missing, wrong-typed, non-object
 * and bytes payloads.
 */
#include <gtest/gtest.h>

#include "fake_app.h"
#include "qorvel/commands/args.h"
#include "qorvel/commands/dispatcher.h"

using namespace qorvel;
using namespace qorvel::commands;

namespace {

// Records which body ran and with what; replies with fixed values.
class FakeBodies : public CommandBodies {
public:
    std::vector<std::string> ran;
    Json args = Json::array();
    Status next_status;  // what every body returns when it fails

    // Each argument is appended to args, so one FakeBodies collects the arguments of all its
    // calls. A failing next_status makes every body fail with its text before any per-name reply.
    // A default Status lets the body run.
    Result<Json> run(std::string_view name, const Json& with) override {
        ran.emplace_back(name);
        for (const auto& a : with) args.push_back(a);
        if (!next_status) return err(next_status.error());
        if (name == "toggle_overlay_window") return Json(true);
        if (name == "get_client_meta") return Json::parse(R"({"name":"Qorvel","version":"0.9.3","platform":"linux"})");
        if (name == "get_launch_deep_link") return link ? Json(*link) : Json(nullptr);
        if (name == "save_instant_clip")
            return Json::parse(R"({"filePath":"p","fileName":"f","dataUrl":"d","sizeBytes":1})");
        // A lone 0xFF byte is not valid UTF-8, so this reply cannot be written out.
        if (name == "load_secure_session") return Json(bad_utf8 ? std::string("\xff") : std::string("{\"t\":1}"));
        if (name == "get_desktop_sources" || name == "run_path_b_benchmarks") return Json::array();
        // This body always fails, so replies on failure can be checked.
        if (name == "get_process_tree_perf") return err("probe failed");
        return Json(nullptr);
    }

    std::optional<std::string> link;
    bool bad_utf8 = false;
};

struct Outcome {
    bool handled = false;
    bool replied = false;
    bool ok = false;
    Json value;
};

// Each call gets a fresh FakeApp. handled is what dispatch returned, and replied is set only when
// the slot is invoked.
Outcome call(FakeBodies& bodies, std::string_view name, const fw::Payload& payload) {
    test::FakeApp app;
    Outcome o;
    fw::ReplySlot slot([&](bool ok, const Json& v) {
        o.replied = true;
        o.ok = ok;
        o.value = v;
    });
    fw::CommandCall c{name, payload, "main", app, slot};
    o.handled = dispatch(c, bodies);
    return o;
}

// The payload is parsed from JSON text; the default is an empty object.
Outcome call(FakeBodies& bodies, std::string_view name, const char* json = "{}") {
    return call(bodies, name, fw::Payload(Json::parse(json)));
}

// The full command list; EveryNameMatchesItselfOnly expects exactly 20 distinct commands.
const char* const kAllNames[] = {
    "window_minimize",
    "window_toggle_maximize",
    "window_close",
    "toggle_overlay_window",
    "set_overlay_always_on_top",
    "show_os_notification",
    "get_client_meta",
    "get_launch_deep_link",
    "register_deep_link_protocol",
    "save_instant_clip",
    "save_secure_session",
    "load_secure_session",
    "clear_secure_session",
    "install_update",
    "get_desktop_sources",
    "run_path_b_benchmarks",
    "get_process_tree_perf",
    "get_active_game",
    "start_native_share",
    "stop_native_share",
};

TEST(Matching, EveryNameMatchesItselfOnly) {
    // insert fails on a repeat, so two names that map to the same Command fail the test.
    std::set<Command> seen;
    for (const char* n : kAllNames) {
        auto c = match_command(n);
        ASSERT_TRUE(c) << n;
        EXPECT_TRUE(seen.insert(*c).second) << n;
    }
    EXPECT_EQ(seen.size(), 20u);
}

TEST(Matching, NearMissesAreUnknown) {
    const char* const misses[] = {
        "",
        "window_closed",
        "Window_close",
        "WINDOW_CLOSE",
        "window_close ",
        " window_close",
        "window_clos",
        "get_client_metA",
        "install-update",
        "get_active_gamez",
        "window_closf",
        "register_deep_link_protocoL",
        "save_instant_clip\n",
    };
    // Matching is exact: case, surrounding whitespace, hyphens and a trailing newline all count.
    for (const char* n : misses) EXPECT_FALSE(match_command(n)) << '"' << n << '"';
    // A name with an embedded NUL is not the name before it.
    EXPECT_FALSE(match_command(std::string_view("window_close\0x", 14)));
}

// A declined name gets no reply from dispatch, and no body runs.
TEST(Dispatch, UnknownNameIsLeftToTheFramework) {
    FakeBodies b;
    for (const char* n : {"window_closed", "Window_Close", "window_close "}) {
        auto o = call(b, n);
        EXPECT_FALSE(o.handled) << n;
        EXPECT_FALSE(o.replied) << n;
    }
    EXPECT_TRUE(b.ran.empty());
}

TEST(Dispatch, EveryCommandRunsItsBodyAndRepliesOnce) {
    FakeBodies b;
    b.link = "qorvel://invite/abc";
    // Commands with required keys get a minimal valid payload; the others get "{}".
    const char* payload_for[][2] = {
        {"set_overlay_always_on_top", R"({"alwaysOnTop":true})"},
        {"show_os_notification", R"({"title":"t","body":"b"})"},
        {"save_secure_session", R"({"payload":"p"})"},
        {"install_update", R"({"downloadUrl":"https://x/y"})"},
        {"start_native_share", R"({"sourceId":"window:1","profile":"1080p30"})"},
    };
    for (const char* n : kAllNames) {
        const char* payload = "{}";
        for (auto& p : payload_for)
            if (std::string_view(p[0]) == n) payload = p[1];
        b.ran.clear();
        auto o = call(b, n, payload);
        EXPECT_TRUE(o.handled) << n;
        EXPECT_TRUE(o.replied) << n;
        // Exactly one body runs per call, and it is the one for that name.
        ASSERT_EQ(b.ran.size(), 1u) << n;
        EXPECT_EQ(b.ran[0], n);
    }
}

TEST(Dispatch, RepliesCarryTheBodysOutcome) {
    FakeBodies b;
    struct Case {
        const char* name;
        const char* payload;
        bool ok;
        const char* value;  // JSON text
    };
    // get_client_meta ignores any keys it is given.
    const Case cases[] = {
        {"window_minimize", "{}", true, "null"},
        {"toggle_overlay_window", "{}", true, "true"},
        {"get_launch_deep_link", "{}", true, "null"},
        {"load_secure_session", "{}", true, R"("{\"t\":1}")"},
        {"get_process_tree_perf", "{}", false, R"("probe failed")"},
        {"get_active_game", "{}", true, "null"},
        {"get_desktop_sources", "{}", true, "[]"},
        {"get_client_meta", R"({"app":1,"unrelated":[1]})", true,
         R"({"name":"Qorvel","version":"0.9.3","platform":"linux"})"},
        {"save_instant_clip", "{}", true, R"({"filePath":"p","fileName":"f","dataUrl":"d","sizeBytes":1})"},
    };
    for (const auto& c : cases) {
        auto o = call(b, c.name, c.payload);
        EXPECT_EQ(o.ok, c.ok) << c.name;
        EXPECT_EQ(o.value.dump(), c.value) << c.name;  // keys in their fixed order
    }
    // A body's error text is passed on unchanged as the reply value.
    b.next_status = err("framework text");
    auto o = call(b, "window_close");
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(o.value, "framework text");
}

// A value that cannot be written still gets a reply: a failure whose text mentions UTF-8.
TEST(Dispatch, ValueThatCannotBeWrittenBecomesAFailure) {
    FakeBodies b;
    b.bad_utf8 = true;
    auto o = call(b, "load_secure_session");
    EXPECT_TRUE(o.replied);
    EXPECT_FALSE(o.ok);
    EXPECT_NE(o.value.get<std::string>().find("UTF-8"), std::string::npos);
}

TEST(Dispatch, ArgumentErrors) {
    struct Case {
        const char* name;
        const char* payload;
        const char* error;  // nullptr: passes argument reading
        const char* args;   // what reached the body
    };
    // An absent optional key and an explicit null both reach the body as null. A null required
    // boolean is a type error. Key names are case-sensitive, extra keys are ignored, and empty
    // strings are accepted. When several keys are wrong, the error names the first key in the
    // command's order. For example, install_update reports a missing downloadUrl before the bad
    // expectedSha256.
    const Case cases[] = {
        {"toggle_overlay_window", "{}", nullptr, "[null]"},
        {"toggle_overlay_window", R"({"show":null})", nullptr, "[null]"},
        {"toggle_overlay_window", R"({"show":false})", nullptr, "[false]"},
        {"toggle_overlay_window", R"({"show":"yes"})",
         "invalid args `show` for command `toggle_overlay_window`: invalid type: string \"yes\", expected a boolean",
         "[]"},
        {"toggle_overlay_window", R"({"show":1})",
         "invalid args `show` for command `toggle_overlay_window`: invalid type: integer `1`, expected a boolean",
         "[]"},
        {"set_overlay_always_on_top", "{}",
         "invalid args `alwaysOnTop` for command `set_overlay_always_on_top`: command set_overlay_always_on_top "
         "missing required key alwaysOnTop",
         "[]"},
        {"set_overlay_always_on_top", R"({"alwaysOnTop":null})",
         "invalid args `alwaysOnTop` for command `set_overlay_always_on_top`: invalid type: null, expected a boolean",
         "[]"},
        {"set_overlay_always_on_top", R"({"alwaysontop":true})",
         "invalid args `alwaysOnTop` for command `set_overlay_always_on_top`: command set_overlay_always_on_top "
         "missing required key alwaysOnTop",
         "[]"},
        {"start_native_share", R"({"profile":"1080p30"})",
         "invalid args `sourceId` for command `start_native_share`: command start_native_share missing required key "
         "sourceId",
         "[]"},
        {"start_native_share", R"({"sourceId":"screen:1","profile":"1080p60","app":1})", nullptr,
         R"(["screen:1","1080p60"])"},
        {"show_os_notification", "{}",
         "invalid args `title` for command `show_os_notification`: command show_os_notification missing required "
         "key title",
         "[]"},
        {"show_os_notification", R"({"title":"t"})",
         "invalid args `body` for command `show_os_notification`: command show_os_notification missing required "
         "key body",
         "[]"},
        {"show_os_notification", R"({"title":"","body":""})", nullptr, R"(["",""])"},
        {"show_os_notification", R"({"title":[1],"body":{}})",
         "invalid args `title` for command `show_os_notification`: invalid type: sequence, expected a string", "[]"},
        {"show_os_notification", R"({"title":"t","body":{"a":1}})",
         "invalid args `body` for command `show_os_notification`: invalid type: map, expected a string", "[]"},
        {"save_secure_session", R"({"payload":true})",
         "invalid args `payload` for command `save_secure_session`: invalid type: boolean `true`, expected a string",
         "[]"},
        {"save_secure_session", R"({"payload":1.5})",
         "invalid args `payload` for command `save_secure_session`: invalid type: floating point `1.5`, expected a "
         "string",
         "[]"},
        {"install_update", R"({"downloadUrl":"https://a/b"})", nullptr, R"(["https://a/b",null])"},
        {"install_update", R"({"downloadUrl":"u","expectedSha256":null})", nullptr, R"(["u",null])"},
        {"install_update", R"({"downloadUrl":"u","expectedSha256":"ab"})", nullptr, R"(["u","ab"])"},
        {"install_update", R"({"downloadUrl":"u","expectedSha256":7})",
         "invalid args `expectedSha256` for command `install_update`: invalid type: integer `7`, expected a string",
         "[]"},
        {"install_update", R"({"expectedSha256":7})",
         "invalid args `downloadUrl` for command `install_update`: command install_update missing required key "
         "downloadUrl",
         "[]"},
        // Not an object: every key is absent.
        {"set_overlay_always_on_top", "[true]",
         "invalid args `alwaysOnTop` for command `set_overlay_always_on_top`: command set_overlay_always_on_top "
         "missing required key alwaysOnTop",
         "[]"},
    };
    for (const auto& c : cases) {
        // Fresh bodies per case, so args holds only this case's arguments.
        FakeBodies b;
        auto o = call(b, c.name, c.payload);
        ASSERT_TRUE(o.handled);
        ASSERT_TRUE(o.replied);
        if (c.error) {
            EXPECT_FALSE(o.ok) << c.name << " " << c.payload;
            EXPECT_EQ(o.value, c.error) << c.payload;
            EXPECT_TRUE(b.ran.empty()) << "body ran for " << c.payload;
        } else {
            EXPECT_TRUE(o.ok) << c.name << " " << c.payload << ": " << o.value;
            EXPECT_EQ(b.ran.size(), 1u);
        }
        // In error cases "[]" shows that nothing reached the body.
        EXPECT_EQ(b.args.dump(), c.args) << c.name << " " << c.payload;
    }
}

TEST(Dispatch, ErrorTextsCutHugeValues) {
    // The 10 MiB value must not appear whole in the error. Only its first 200 characters are
    // shown, quoted and followed by a three-byte marker.
    const std::string huge(10 * 1024 * 1024, 'x');
    const std::string shown = "\"" + std::string(200, 'x') + "\xE2\x80\xA6\"";
    struct Case {
        const char* name;
        const char* key;
        std::string error;
    } cases[] = {
        {"toggle_overlay_window", "show",
         "invalid args `show` for command `toggle_overlay_window`: invalid type: string " + shown +
             ", expected a boolean"},
        {"set_overlay_always_on_top", "alwaysOnTop",
         "invalid args `alwaysOnTop` for command `set_overlay_always_on_top`: invalid type: string " + shown +
             ", expected a boolean"},
    };
    for (const auto& c : cases) {
        FakeBodies b;
        // A one-key object whose value is the huge string.
        auto o = call(b, c.name, fw::Payload{Json{{c.key, huge}}});
        ASSERT_TRUE(o.replied);
        EXPECT_FALSE(o.ok);
        EXPECT_EQ(o.value, c.error) << c.name;
        EXPECT_TRUE(b.ran.empty());
    }
}

// A raw-bytes payload has no keys. A command that needs a key fails with a message that names the
// bytes payload, while commands without keys run as usual.
TEST(Dispatch, BytesPayload) {
    fw::Payload raw = fw::RawBytes{"\x01\x02"};
    FakeBodies b;
    auto o = call(b, "set_overlay_always_on_top", raw);
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(o.value,
              "invalid args `alwaysOnTop` for command `set_overlay_always_on_top`: command set_overlay_always_on_top "
              "expected a value for key alwaysOnTop but the IPC call used a bytes payload");
    EXPECT_TRUE(b.ran.empty());
    // A command without keys ignores the body.
    o = call(b, "get_client_meta", raw);
    EXPECT_TRUE(o.ok);
    o = call(b, "window_close", raw);
    EXPECT_TRUE(o.ok);
    // get_client_meta and window_close ran; set_overlay_always_on_top did not.
    EXPECT_EQ(b.ran.size(), 2u);
}

}  // namespace
