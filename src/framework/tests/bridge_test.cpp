/*
 * Drives the page-call bridge end to end through FakeHost: each test feeds calls as the channel
 * brings them (a UTF-16 name and body, optionally raw) and compares the replies the host records.
 * Covered are the order in which message limits are checked, Base64 raw bodies, ACL decisions by
 * window label and page, the rule that a call is answered exactly once, event routing between the
 * windows' listeners, and the store for large replies with its expiry. Most tests are tables of
 * cases, each with a label that tags its failure output.
 */
#include "qorvel/framework/bridge.h"

#include <gtest/gtest.h>

#include "fake_host.h"
#include "qorvel/core/limits.h"

namespace qorvel::fw::test {
namespace {

// Appended where a long command name is cut in the error texts, as the expected strings below
// show.
constexpr char kEllipsis[] = "\xE2\x80\xA6";

// The object counts as one level and the arrays add depth - 1 more, so nested(3) is {"a":[[]]} at
// exactly three levels. Depth must be at least 1.
std::u16string nested(std::size_t depth) {
    return u16("{\"a\":" + std::string(depth - 1, '[') + std::string(depth - 1, ']') + "}");
}

// A native command that answers with what it was given.
bool echo(CommandCall& c) {
    // Returning false for any other name tells the bridge that the program has no such command,
    // which the ACL test relies on for "Command ... not found".
    if (c.name != "echo") return false;
    if (auto* bytes = std::get_if<RawBytes>(&c.payload))
        c.reply.resolve(Json{{"bytes", bytes->bytes}});
    else
        c.reply.resolve(Json{{"args", std::get<Json>(c.payload)}, {"window", std::string(c.window_label)}});
    return true;
}

// The message limits hold before the body is copied, parsed or routed: the
// size of name and body together, then the nesting, then the syntax.
TEST(BridgeLimits, SizeNestingAndSyntaxAreCheckedInThatOrder) {
    FakeHost host;
    host.handler = echo;
    const std::size_t limit = limits::kMaxMessageUnits;
    // The framing around the x's is 6 + 2 = 8 units and the name "echo" adds 4, so the body is
    // limit - 4 units and the name plus the body come to exactly the limit.
    const std::u16string at_limit_body = u16("{\"a\":\"" + std::string(limit - 4 - 8, 'x') + "\"}");
    // At 14 + 300 = 314 characters this is long enough to be cut in the error text yet small
    // enough to pass the size check, so the nesting check is the one that fails.
    const std::u16string long_name = u16("plugin:window|" + std::string(300, 'n'));
    struct Case {
        const char* what;
        std::u16string name;
        std::u16string body;
        // An empty list means the case only has to succeed; its value is not compared.
        std::vector<Reply> expected;
    } cases[] = {
        {"one unit over", u"echo", at_limit_body + u" ",
         fails("invalid args for command echo: the message is larger than 16777216 characters")},
        {"the name counts too", u16(std::string(limit, 'n')), u"{}",
         fails("invalid args for command " + std::string(200, 'n') + kEllipsis +
               ": the message is larger than 16777216 characters")},
        {"a long name is cut in the text", long_name, nested(200),
         fails("invalid args for command plugin:window|" + std::string(186, 'n') + kEllipsis +
               ": the body's arrays and objects nest deeper than 128 levels")},
        {"129 levels", u"echo", nested(129),
         fails("invalid args for command echo: the body's arrays and objects nest deeper than 128 levels")},
        {"not JSON", u"echo", u"{\"a\":", fails("invalid args for command echo: the body is not JSON")},
        {"brackets inside strings do not nest", u"echo", u16("{\"a\":\"" + std::string(500, '[') + "\"}"),
         ok({{"args", {{"a", std::string(500, '[')}}}, {"window", "main"}})},
        {"128 levels", u"echo", nested(128), {}},
    };
    // All cases share one host. SCOPED_TRACE tags each failure with the case's description.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto replies = host.call("main", c.name, c.body);
        ASSERT_EQ(replies.size(), 1u);
        if (c.expected.empty())
            EXPECT_TRUE(replies[0].ok) << replies[0];
        else
            EXPECT_EQ(replies, c.expected);
    }
    // Exactly at the limit the call goes through.
    ASSERT_EQ(at_limit_body.size() + 4, limit);
    // Sent outside the table so the echoed value can be measured: the string inside is the body's
    // limit - 4 units minus its 8 units of framing, which is limit - 12.
    auto replies = host.call("main", u"echo", at_limit_body);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_TRUE(replies[0].ok);
    EXPECT_EQ(replies[0].value["args"]["a"].get<std::string>().size(), limit - 12);
}

TEST(BridgeLimits, RawBodiesReachTheCommandAsBytes) {
    FakeHost host;
    host.handler = echo;
    // The host's strict Base64 decoding turns the raw body into the RawBytes alternative, so echo
    // answers with "bytes" rather than "args". The expected string is built with an explicit
    // length of 4 so that its leading zero byte is kept.
    EXPECT_EQ(host.call("main", u"echo", u"AAECYQ==", true), ok({{"bytes", std::string("\x00\x01\x02"
                                                                                       "a",
                                                                                       4)}}));
    // Raw bodies give a framework command no arguments.
    EXPECT_EQ(host.call("main", u"plugin:event|emit", u"AAEC", true), fails("missing string argument event"));
}

// The ACL decides the framework's commands by the calling window's label and
// the page it shows; the program's own commands only need the app's page.
TEST(BridgeAcl, Decisions) {
    FakeHost host;
    host.handler = echo;
    // "settings" keeps the default state, so it shows the app's page, yet it is refused framework
    // commands: their grant follows the window label.
    host.windows["settings"];
    // A window showing some other page is refused even the program's own commands.
    host.windows["elsewhere"].local = false;
    struct Case {
        const char* window;
        const char* name;
        std::vector<Reply> expected;
    } cases[] = {
        {"main", "plugin:app|version", ok("1.2.3")},
        {"overlay", "plugin:app|version", ok("1.2.3")},
        {"overlay", "plugin:window|set_always_on_top", fails("missing boolean argument value")},
        {"main", "plugin:window|set_size", fails("Command plugin:window|set_size not allowed by ACL")},
        {"overlay", "plugin:window|set_decorations", fails("Command plugin:window|set_decorations not allowed by ACL")},
        {"main", "plugin:app|exit", fails("Command plugin:app|exit not allowed by ACL")},
        {"main", "plugin:window|Minimize", fails("Command plugin:window|Minimize not allowed by ACL")},
        {"settings", "plugin:app|version", fails("Command plugin:app|version not allowed by ACL")},
        {"elsewhere", "plugin:app|version", fails("Command plugin:app|version not allowed by ACL")},
        {"gone", "plugin:app|version", fails("Command plugin:app|version not allowed by ACL")},
        // The program's own commands are not the ACL's, but only the app's page calls them.
        {"settings", "echo", ok({{"args", Json::object()}, {"window", "settings"}})},
        {"elsewhere", "echo", fails("Command echo not allowed by ACL")},
        {"main", "window_closed", fails("Command window_closed not found")},
        {"main", "Echo", fails("Command Echo not found")},
    };
    // The cases carry no description, so the window and command name are printed on failure.
    // "gone" has no window at all and is still answered by the ACL refusal.
    for (const auto& c : cases) EXPECT_EQ(host.call(c.window, c.name), c.expected) << c.window << " " << c.name;
}

TEST(BridgeAcl, EveryCallGetsOneReply) {
    FakeHost host;
    std::optional<ReplySlot> kept;
    host.handler = [&](CommandCall& c) {
        // The handler claims the call without answering, so the bridge supplies the "did not
        // reply" error itself.
        if (c.name == "silent") return true;
        // A handler that rejects and then returns false keeps its own text; the bridge adds no
        // "not found" reply on top.
        if (c.name == "unknown_but_replied") {
            c.reply.reject("my own text");
            return false;
        }
        // take() moves the reply slot out, so nothing is sent during the call and the answer comes
        // only when the test resolves the slot.
        kept.emplace(c.reply.take());  // answers later
        return true;
    };
    EXPECT_EQ(host.call("main", "silent"), fails("command silent did not reply"));
    EXPECT_EQ(host.call("main", "unknown_but_replied"), fails("my own text"));
    EXPECT_TRUE(host.call("main", "later").empty());
    // Only the first resolve reaches host.replies and the second is dropped. host.replies is read
    // directly because call() has already returned.
    kept->resolve(Json{{"done", true}});
    kept->resolve(Json{{"again", true}});
    EXPECT_EQ(host.replies, ok({{"done", true}}));
}

// Events reach the listeners of the current page of every window, or of the
// one named; listen answers with the handler's number.
TEST(BridgeEvents, Routing) {
    FakeHost host;
    // Each listen answers with the handler number it was given.
    EXPECT_EQ(host.call("main", "plugin:event|listen", {{"event", "ping"}, {"handler", 3}}), ok(3));
    EXPECT_EQ(host.call("main", "plugin:event|listen", {{"event", "ping"}, {"handler", 4}}), ok(4));
    EXPECT_EQ(host.call("overlay", "plugin:event|listen", {{"event", "ping"}, {"handler", 1}}), ok(1));
    EXPECT_EQ(host.call("overlay", "plugin:event|listen", {{"event", "other"}, {"handler", 2}}), ok(2));

    // The emit from overlay reaches main's two ping handlers in order and overlay's own ping
    // handler, but not overlay's "other" handler.
    EXPECT_EQ(host.call("overlay", "plugin:event|emit", {{"event", "ping"}, {"payload", {{"n", 1}}}}), ok(nullptr));
    EXPECT_EQ(host.windows["main"].delivered, (std::vector<std::string>{"ping#3 {\"n\":1}", "ping#4 {\"n\":1}"}));
    EXPECT_EQ(host.windows["overlay"].delivered, (std::vector<std::string>{"ping#1 {\"n\":1}"}));

    for (auto& [label, w] : host.windows) w.delivered.clear();
    // emit_to reaches only the named window, whether the target is a bare label or an object with
    // a label.
    EXPECT_EQ(host.call("main", "plugin:event|emit_to", {{"event", "ping"}, {"target", "overlay"}}), ok(nullptr));
    EXPECT_EQ(host.call("main", "plugin:event|emit_to", {{"event", "other"}, {"target", {{"label", "overlay"}}}}),
              ok(nullptr));
    // An unknown target still answers null rather than an error, and nothing is delivered.
    EXPECT_EQ(host.call("main", "plugin:event|emit_to", {{"event", "ping"}, {"target", "gone"}}), ok(nullptr));
    EXPECT_TRUE(host.windows["main"].delivered.empty());
    EXPECT_EQ(host.windows["overlay"].delivered, (std::vector<std::string>{"ping#1 null", "other#2 null"}));

    EXPECT_EQ(host.call("main", "plugin:event|unlisten", {{"event", "ping"}, {"eventId", 3}}), ok(nullptr));
    // new_document drops the handlers overlay's page registered, so the last emit adds nothing
    // there and its count stays at the two earlier deliveries.
    host.windows["overlay"].listeners.new_document();  // the overlay's page reloads
    // host.emit goes through AppHandle::emit to the same emit_event and reports success as true.
    EXPECT_TRUE(host.emit("ping", "after"));
    EXPECT_EQ(host.windows["main"].delivered, (std::vector<std::string>{"ping#4 \"after\""}));
    EXPECT_EQ(host.windows["overlay"].delivered.size(), 2u);
}

TEST(BridgeEvents, BadArguments) {
    FakeHost host;
    struct Case {
        const char* command;
        Json args;
        std::vector<Reply> expected;
    } cases[] = {
        {"listen", {{"handler", 1}}, fails("missing string argument event")},
        {"listen", {{"event", "e"}}, fails("missing handler id")},
        {"listen", {{"event", "e"}, {"handler", "1"}}, fails("missing handler id")},
        {"unlisten", {{"event", "e"}, {"handler", 1}}, fails("missing eventId")},
        {"emit", {{"event", 1}}, fails("missing string argument event")},
        {"emit", {{"event", ""}}, fails("invalid event name")},
        {"emit_to", {{"event", "e"}}, fails("missing target")},
        {"emit_to", {{"event", "e"}, {"target", {{"name", "main"}}}}, fails("missing target")},
        {"emit_to", {{"event", ""}, {"target", "main"}}, fails("invalid event name")},
    };
    // Every case is sent from main under the "plugin:event|" prefix.
    for (const auto& c : cases)
        EXPECT_EQ(host.call("main", std::string("plugin:event|") + c.command, c.args), c.expected) << c.command;
    // The same empty-name check refuses emits made from the app side.
    EXPECT_FALSE(host.emit("", nullptr));
}

// Every token field is fixed except the last, which comes from n. The lambda captures n by
// reference and bumps it on each token, so n must outlive the stash.
ReplyStash counting_stash(std::uint32_t& n) {
    return ReplyStash([&n] { return ReplyStash::Token{0xdeadbeef, 0, 1, n++}; });
}

// Large replies wait as one-time bodies: read once, by a GET from the app's
// own page; unread ones go a minute after they came, when the next comes.
TEST(ReplyStashTest, OneTimeBodies) {
    std::uint32_t n = 7;
    auto stash = counting_stash(n);
    // The threshold is 64 KiB: 65535 bytes stay inline and 65536 are stored.
    EXPECT_FALSE(ReplyStash::is_large(64 * 1024 - 1));
    EXPECT_TRUE(ReplyStash::is_large(64 * 1024));
    const auto t0 = ReplyStash::Clock::time_point{} + std::chrono::hours(1);
    const std::string path = stash.put("[1,2,3]", t0);
    // Each of the four token fields appears as 8 hex digits, so a counter of 7 ends the path in
    // 00000007. The next token would end in 00000008, which the "unknown token" case uses.
    EXPECT_EQ(path, "/__qorvel/reply/deadbeef000000000000000100000007");

    struct Case {
        const char* what;
        std::string path;
        bool get, from_app;
        ReplyStash::Read expected;
    } cases[] = {
        {"an asset", "/index.html", true, true, ReplyStash::Read::not_a_reply},
        {"an unknown token", "/__qorvel/reply/deadbeef000000000000000100000008", true, true, ReplyStash::Read::refused},
        {"a token's prefix", path.substr(0, path.size() - 1), true, true, ReplyStash::Read::refused},
        {"not a GET", path, false, true, ReplyStash::Read::refused},
        {"from another origin", path, true, false, ReplyStash::Read::refused},
        {"the page", path, true, true, ReplyStash::Read::found},
        {"read twice", path, true, true, ReplyStash::Read::refused},
    };
    // The order of the cases matters: "read twice" follows "the page", which shows that a body is
    // removed by its first successful take. json stays empty on every refused or not_a_reply
    // result.
    for (const auto& c : cases) {
        std::string json;
        EXPECT_EQ(stash.take(c.path, c.get, c.from_app, json), c.expected) << c.what;
        EXPECT_EQ(json, c.expected == ReplyStash::Read::found ? "[1,2,3]" : "") << c.what;
    }
}

TEST(ReplyStashTest, UnreadBodiesGoAfterAMinute) {
    std::uint32_t n = 0;
    auto stash = counting_stash(n);
    const auto t0 = ReplyStash::Clock::time_point{} + std::chrono::hours(1);
    const std::string old_one = stash.put("\"old\"", t0);
    const std::string young = stash.put("\"young\"", t0 + std::chrono::seconds(30));
    // The third put comes 61 s after the first and 31 s after the second, so the first is dropped
    // and the second kept, leaving two. Expiry is checked on put, not by a timer.
    stash.put("\"new\"", t0 + std::chrono::seconds(61));
    EXPECT_EQ(stash.size(), 2u);
    std::string json;
    EXPECT_EQ(stash.take(old_one, true, true, json), ReplyStash::Read::refused);
    EXPECT_EQ(stash.take(young, true, true, json), ReplyStash::Read::found);
    EXPECT_EQ(json, "\"young\"");
}

}  // namespace
}  // namespace qorvel::fw::test
