/*
 * Tests the Win32 backend's rules that need no live windows. keep_window decides from a
 * WindowFacts record whether a window is listed. The version-resource helpers build StringFileInfo
 * query paths and pick the first readable value across translations through a supplied lookup.
 * file_name_of takes the file name from a path.
 */
#include <gtest/gtest.h>

#include <map>

#include "win32_rules.h"

namespace qorvel::platform::win32 {
namespace {

TEST(Win32Rules, WindowListFilter) {
    // shown passes every check. Each case below starts from it through with and changes one or a
    // few fields.
    WindowFacts shown;
    shown.visible = true;
    shown.class_name = u"Notepad";
    shown.frame_readable = true;
    shown.frame_empty = false;
    shown.has_title = true;

    struct Case {
        const char* what;
        WindowFacts facts;
        bool keep;
    };
    auto with = [&](auto change) {
        WindowFacts f = shown;
        change(f);
        return f;
    };
    // An untitled tool window is dropped, but the taskbar class Shell_TrayWnd is kept even so.
    // Button and Progman are dropped by class name alone.
    const Case cases[] = {
        {"ordinary", shown, true},
        {"invisible", with([](WindowFacts& f) { f.visible = false; }), false},
        {"no class", with([](WindowFacts& f) { f.class_name.clear(); }), false},
        {"own process", with([](WindowFacts& f) { f.own_process = true; }), false},
        {"cloaked", with([](WindowFacts& f) { f.cloaked = true; }), false},
        {"frame unreadable", with([](WindowFacts& f) { f.frame_readable = false; }), false},
        {"frame empty", with([](WindowFacts& f) { f.frame_empty = true; }), false},
        {"Button", with([](WindowFacts& f) { f.class_name = u"Button"; }), false},
        {"Progman", with([](WindowFacts& f) { f.class_name = u"Progman"; }), false},
        {"tool with title", with([](WindowFacts& f) { f.tool_window = true; }), true},
        {"tool without title", with([](WindowFacts& f) {
             f.tool_window = true;
             f.has_title = false;
         }),
         false},
        {"taskbar", with([](WindowFacts& f) {
             f.tool_window = true;
             f.has_title = false;
             f.class_name = u"Shell_TrayWnd";
         }),
         true},
    };
    for (const auto& c : cases) EXPECT_EQ(keep_window(c.facts), c.keep) << c.what;
}

TEST(Win32Rules, VersionStringsKeyByKeyAcrossTranslations) {
    // Language and code page are joined as eight lowercase hex digits: 0x0409 and 0x04B0 give
    // 040904b0.
    EXPECT_EQ(version_query_path(0x0409, 0x04B0, u"ProductName"), u"\\StringFileInfo\\040904b0\\ProductName");
    std::map<std::u16string, std::u16string> res = {
        {u"\\StringFileInfo\\040904b0\\FileDescription", u"  \t"},
        {u"\\StringFileInfo\\040904b0\\ProductName", u" Product "},
        {u"\\StringFileInfo\\040704b0\\FileDescription", u"\u00a0Beschreibung\u3000"},
    };
    // Looks the path up in res, giving nullopt for any path not there.
    auto query = [&](const std::u16string& p) -> std::optional<std::u16string> {
        auto it = res.find(p);
        if (it == res.end()) return std::nullopt;
        return it->second;
    };
    // The second translation's FileDescription beats the first's ProductName.
    EXPECT_EQ(first_version_value({{0x0409, 0x04B0}, {0x0407, 0x04B0}}, query), u"Beschreibung");
    // That translation's FileDescription is only whitespace, so its ProductName is used, trimmed.
    // The case above shows no-break and ideographic spaces are trimmed too.
    EXPECT_EQ(first_version_value({{0x0409, 0x04B0}}, query), u"Product");
    // A translation with no strings, or no translations at all, gives nullopt.
    EXPECT_EQ(first_version_value({{0x0411, 0x04B0}}, query), std::nullopt);
    EXPECT_EQ(first_version_value({}, query), std::nullopt);
    // Keeps what follows the last backslash, or the whole string when there is none.
    EXPECT_EQ(file_name_of(u"C:\\Games\\VALORANT.exe"), u"VALORANT.exe");
    EXPECT_EQ(file_name_of(u"plain.exe"), u"plain.exe");
}

}  // namespace
}  // namespace qorvel::platform::win32
