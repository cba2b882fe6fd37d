/*
 * Checks desktop_exec_line on a table of paths, and checks register_url_scheme against a temporary
 * data and config folder. The fixture points the XDG variables at that folder, so the code under
 * test writes only inside it. The tests then read the results back through GKeyFile and as raw
 * text.
 */
#include <fstream>
#include <sstream>

#include <glib.h>
#include <gtest/gtest.h>

#include "qorvel/platform/desktop.h"
#include "qorvel/testing/support.h"

namespace fs = std::filesystem;
using namespace qorvel::platform;

TEST(DesktopExecLine, QuotesThePathForTheExecKey) {
    struct Case {
        const char* path;
        const char* exec;  // nullptr: refused
    };
    // Quotes, dollar signs, backquotes and backslashes get a backslash and a percent sign is
    // doubled. Non-ASCII UTF-8 passes unchanged, while a newline or bytes that are not UTF-8 are
    // refused.
    const Case cases[] = {
        {"/usr/bin/qorvel", "\"/usr/bin/qorvel\" %u"},
        {"/opt/My Apps/qorvel", "\"/opt/My Apps/qorvel\" %u"},
        {"/o/$HOME/`x`/\"q\"", "\"/o/\\$HOME/\\`x\\`/\\\"q\\\"\" %u"},
        {"/o/back\\slash", "\"/o/back\\\\slash\" %u"},
        {"/o/100%/q", "\"/o/100%%/q\" %u"},
        {"/o/قورفل/q", "\"/o/قورفل/q\" %u"},
        {"/o/new\nline", nullptr},
        {"/o/\xff\xfe", nullptr},
    };
    for (const auto& c : cases) {
        auto r = desktop_exec_line(c.path);
        if (c.exec) {
            ASSERT_TRUE(r) << c.path;
            EXPECT_EQ(*r, c.exec);
        } else {
            EXPECT_FALSE(r) << c.path;
        }
    }
}

class UrlSchemeTest : public ::testing::Test {
protected:
    qorvel::testing::TempDir tmp_{"qorvel-scheme"};
    // Declared after tmp_ so that the temporary folder exists before its path is read; members
    // initialise in declaration order.
    fs::path root_ = tmp_.path();
    qorvel::testing::ScopedEnv data_{"XDG_DATA_HOME", (root_ / "data").string()};
    qorvel::testing::ScopedEnv config_{"XDG_CONFIG_HOME", (root_ / "config").string()};
    static std::string get(GKeyFile* kf, const char* group, const char* key) {
        gchar* v = g_key_file_get_string(kf, group, key, nullptr);
        std::string s = v ? v : "<none>";
        g_free(v);
        return s;
    }
};

TEST_F(UrlSchemeTest, WritesEntryAndDefaultHandlerKeepingOtherAssociations) {
    fs::create_directories(root_ / "config");
    // A user's comment, an unrelated default and an older association are set up to show that they
    // survive the merge.
    std::ofstream(root_ / "config" / "mimeapps.list") << "# mine\n[Default Applications]\ntext/html=firefox.desktop\n"
                                                         "[Added Associations]\nx-scheme-handler/qorvel=old.desktop;\n";
    const fs::path exe = "/opt/Qorvel Apps/bin/qorvel";
    ASSERT_TRUE(register_url_scheme(exe));
    ASSERT_TRUE(register_url_scheme(exe));  // rewriting is harmless

    GKeyFile* entry = g_key_file_new();
    fs::path entry_path = root_ / "data/applications/com.qorvel.desktop.desktop";
    ASSERT_TRUE(g_key_file_load_from_file(entry, entry_path.c_str(), G_KEY_FILE_NONE, nullptr));
    EXPECT_EQ(get(entry, "Desktop Entry", "Type"), "Application");
    EXPECT_EQ(get(entry, "Desktop Entry", "Exec"), "\"/opt/Qorvel Apps/bin/qorvel\" %u");
    EXPECT_EQ(get(entry, "Desktop Entry", "MimeType"), "x-scheme-handler/qorvel;");
    g_key_file_free(entry);

    GKeyFile* list = g_key_file_new();
    fs::path list_path = root_ / "config/mimeapps.list";
    ASSERT_TRUE(g_key_file_load_from_file(list, list_path.c_str(), G_KEY_FILE_KEEP_COMMENTS, nullptr));
    EXPECT_EQ(get(list, "Default Applications", "x-scheme-handler/qorvel"), "com.qorvel.desktop.desktop");
    EXPECT_EQ(get(list, "Default Applications", "text/html"), "firefox.desktop");
    // Our entry comes first, old.desktop is kept, and the second registration adds no duplicate.
    EXPECT_EQ(get(list, "Added Associations", "x-scheme-handler/qorvel"), "com.qorvel.desktop.desktop;old.desktop;");
    g_key_file_free(list);
    std::stringstream text;
    text << std::ifstream(list_path).rdbuf();
    // The comment survives because the list is loaded with G_KEY_FILE_KEEP_COMMENTS before it is
    // rewritten.
    EXPECT_NE(text.str().find("# mine"), std::string::npos);

    // The handler the desktop itself would pick.
    gchar* handler_cmd = nullptr;
    GKeyFile* again = g_key_file_new();
    ASSERT_TRUE(g_key_file_load_from_file(again, entry_path.c_str(), G_KEY_FILE_NONE, nullptr));
    gchar** argv = nullptr;
    handler_cmd = g_key_file_get_string(again, "Desktop Entry", "Exec", nullptr);
    // Splitting the Exec value as a shell would undoes the quoting: the path with its space is one
    // argument and %u is the next.
    ASSERT_TRUE(g_shell_parse_argv(handler_cmd, nullptr, &argv, nullptr));
    EXPECT_STREQ(argv[0], exe.c_str());
    EXPECT_STREQ(argv[1], "%u");
    g_strfreev(argv);
    g_free(handler_cmd);
    g_key_file_free(again);
}

TEST_F(UrlSchemeTest, UnreadableListIsLeftAlone) {
    fs::create_directories(root_ / "config");
    // The unclosed group header makes the file unparseable, so registration must fail and leave
    // its bytes untouched.
    const std::string broken = "this is not [a key file\n\x01";
    std::ofstream(root_ / "config" / "mimeapps.list") << broken;
    EXPECT_FALSE(register_url_scheme("/usr/bin/qorvel"));
    std::stringstream text;
    text << std::ifstream(root_ / "config" / "mimeapps.list").rdbuf();
    EXPECT_EQ(text.str(), broken);
}
