/*
 * Checks desktop-entry parsing and matching, the executable name looked up by process id, and
 * lossy conversion of bytes to UTF-8.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include "app_names.h"
#include "qorvel/text/unicode.h"

namespace qorvel::platform {
namespace {

TEST(DesktopEntry, ReadsNameAndWmClassOfMainGroupOnly) {
    // Only keys of the [Desktop Entry] group count. The localized Name[de] is not taken as Name.
    // Spaces around key and value and the trailing \r are trimmed. The later action group's Name
    // does not overwrite the result.
    auto e = parse_desktop_entry("org.example.Editor",
                                 "# comment\n[Desktop Entry]\nName[de]=Bearbeiter\nName = Example Editor \r\n"
                                 "StartupWMClass=ExEdit\n[Desktop Action new]\nName=New Window\n");
    ASSERT_TRUE(e);
    EXPECT_EQ(e->name, "Example Editor");
    EXPECT_EQ(e->startup_wm_class, "ExEdit");
    // Without a [Desktop Entry] group the parse yields nothing.
    EXPECT_FALSE(parse_desktop_entry("x", "[Desktop Action a]\nName=Only action\n"));
}

TEST(DesktopEntry, MatchPrefersWmClassThenIdIgnoringAsciiCase) {
    std::vector<DesktopEntry> entries = {
        {"org.gnome.Terminal", "Terminal", ""},
        {"xterm", "XTerm", ""},
        {"other", "Editor by class", "exedit"},
    };
    struct Case {
        const char* instance;
        const char* cls;
        std::optional<std::string> want;
    };
    // A class equal to an entry's StartupWMClass in any ASCII case wins, and an instance equal to
    // an entry id ignoring case matches. Empty or unknown names match nothing.
    const Case cases[] = {
        {"exedit", "ExEdit", "Editor by class"},
        {"gnome-terminal-server", "Gnome-terminal", std::nullopt},
        {"terminal", "", "Terminal"},
        {"XTerm", "XTerm", "XTerm"},
        {"", "", std::nullopt},
        {"unknown", "Unknown", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(match_desktop_entry(entries, c.instance, c.cls), c.want) << c.instance << "/" << c.cls;
}

TEST(DesktopEntry, ExecutableNameOfOwnProcess) {
    // The test binary's own pid must give its file name, and pid 0 an empty string.
    EXPECT_EQ(executable_name(uint32_t(getpid())), "platform_capture_tests");
    EXPECT_EQ(executable_name(0), "");
}

TEST(Utf8, InvalidBytesBecomeReplacementCharacter) {
    // Valid multi-byte UTF-8 passes unchanged. A stray 0xFF and a truncated three-byte sequence
    // each become one U+FFFD (EF BF BD). latin1_to_utf8 turns byte 0xE9 into C3 A9.
    EXPECT_EQ(text::utf8_lossy("abc"), "abc");
    EXPECT_EQ(text::utf8_lossy("\xD8\xA7\xD9\x84"), "\xD8\xA7\xD9\x84");
    EXPECT_EQ(text::utf8_lossy("a\xFF"
                               "b"),
              "a\xEF\xBF\xBD"
              "b");
    EXPECT_EQ(text::utf8_lossy("\xE2\x82"), "\xEF\xBF\xBD");
    EXPECT_EQ(text::latin1_to_utf8("caf\xE9"), "caf\xC3\xA9");
}

}  // namespace
}  // namespace qorvel::platform
