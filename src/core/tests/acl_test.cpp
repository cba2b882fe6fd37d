/*
 * Tests the resolved capability set and the permission catalogue. It covers the number of granted
 * command identifiers per module, specific grants and refusals by window label and locality, and
 * the refusal message. It also checks that every catalogued command yields one allow and one deny
 * permission, and the glob rules of pattern_matches.
 */
#include <gtest/gtest.h>

#include <set>

#include "qorvel/core/acl.h"

using namespace qorvel::acl;

TEST(Capabilities, GrantExactlyTheListedCommands) {
    auto acl = resolve_capabilities();
    auto ids = acl.identifiers();
    EXPECT_EQ(ids.size(), 118u);
    std::map<std::string, int> per_module;
    // substr(7, ...) skips the 7-character "plugin:" prefix and keeps the module name up to '|'.
    // The expected counts sum to 118, the total checked above.
    for (const auto& id : ids) per_module[id.substr(7, id.find('|') - 7)]++;
    std::map<std::string, int> expected = {{"app", 8},           {"event", 4},  {"image", 5},     {"menu", 22},
                                           {"notification", 16}, {"path", 8},   {"resources", 1}, {"tray", 12},
                                           {"webview", 4},       {"window", 38}};
    EXPECT_EQ(per_module, expected);
    for (const char* id : {"plugin:window|start_dragging", "plugin:window|internal_toggle_maximize",
                           "plugin:window|set_always_on_top", "plugin:event|listen", "plugin:notification|notify",
                           "plugin:webview|internal_toggle_devtools", "plugin:app|framework_version"})
        EXPECT_TRUE(acl.allows(id, "main", "main", true)) << id;
}

TEST(Capabilities, Refusals) {
    auto acl = resolve_capabilities();
    struct Case {
        const char* id;
        const char* window;
        bool local;
    } cases[] = {
        {"plugin:window|set_size", "main", true},
        {"plugin:window|set_size", "overlay", true},
        {"plugin:window|set_decorations", "main", true},
        {"plugin:window|set_decorations", "overlay", true},
        {"plugin:app|exit", "main", true},
        {"plugin:window|minimize", "settings", true},
        {"plugin:window|minimize", "", true},
        {"plugin:window|minimize", "main", false},
        {"plugin:window|unminimize", "main", true},
        {"plugin:window|Minimize", "main", true},
    };
    // Each case differs from a grant in one way: a command not granted, a window without the
    // grant, an empty label, a non-local caller, or a different letter case in the name, which
    // shows that matching is case-sensitive.
    for (auto& c : cases) EXPECT_FALSE(acl.allows(c.id, c.window, c.window, c.local)) << c.id << " " << c.window;
    EXPECT_TRUE(acl.allows("plugin:window|set_always_on_top", "overlay", "overlay", true));
    EXPECT_EQ(not_allowed_text("plugin:window|set_size"), "Command plugin:window|set_size not allowed by ACL");
    // 14 characters of "plugin:window|" plus 186 z's keep 200 characters of the identifier, then
    // the three-byte marker, so a huge name still yields a short message.
    EXPECT_EQ(not_allowed_text("plugin:window|" + std::string(10'000'000, 'z')),
              "Command plugin:window|" + std::string(186, 'z') + "\xE2\x80\xA6 not allowed by ACL");
}

TEST(Catalogue, EveryCommandHasAnAllowAndADenyPermission) {
    size_t commands = 0;
    std::set<std::string> ids;
    for (const auto& m : catalogue()) {
        commands += m.commands.size();
        for (const auto& d : m.default_set)
            EXPECT_NE(std::find(m.commands.begin(), m.commands.end(), d), m.commands.end()) << m.name << ":" << d;
        auto perms = permissions_of(m);
        EXPECT_EQ(perms.size(), m.commands.size() * 2);
        // insert reports false for a repeat, so identifiers must be unique across all modules, not
        // just within one.
        for (const auto& p : perms) EXPECT_TRUE(ids.insert(p.identifier).second) << p.identifier;
    }
    EXPECT_EQ(catalogue().size(), 10u);
    EXPECT_GT(commands, 170u);
    EXPECT_TRUE(ids.count("window:allow-set-size"));
    EXPECT_TRUE(ids.count("window:deny-start-dragging"));
}

TEST(Patterns, Globs) {
    EXPECT_TRUE(pattern_matches("main", "main"));
    EXPECT_FALSE(pattern_matches("main", "main2"));
    EXPECT_TRUE(pattern_matches("over*", "overlay"));
    EXPECT_TRUE(pattern_matches("m?in", "main"));
    // An empty pattern matches nothing, yet "*" matches even an empty label.
    EXPECT_FALSE(pattern_matches("", "main"));
    EXPECT_TRUE(pattern_matches("*", ""));
}
