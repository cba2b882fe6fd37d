/*
 * Tests the Linux folder lookups against a throwaway HOME: the data folder, the videos folder read
 * from user-dirs.dirs, the private temporary folder and the running executable's path. Before each
 * test, FoldersTest points HOME at a fresh temporary folder and unsets XDG_CONFIG_HOME and
 * XDG_DATA_HOME, so each result depends only on what that test writes or sets. EnvGuard puts back
 * every variable it touched when the fixture is destroyed. Any user-dirs.dirs file goes through
 * write_user_dirs, which writes it under HOME/.config.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "qorvel/platform/folders.h"
#include "qorvel/testing/support.h"

namespace fs = std::filesystem;
using namespace qorvel::platform;

namespace {

// Sets environment variables for one test and puts them back afterwards.
class EnvGuard {
public:
    // The prior value is saved only on the first set of each name, so several sets in one test
    // still restore the value from before the test.
    void set(const char* name, const std::optional<std::string>& value) {
        if (!saved_.count(name)) saved_[name] = qorvel::testing::get_env(name);
        qorvel::testing::set_env(name, value);
    }
    // Each saved value is passed back as it was stored, so a variable that was unset before the
    // test is set back to unset.
    ~EnvGuard() {
        for (auto& [k, v] : saved_) qorvel::testing::set_env(k, v);
    }

private:
    std::map<std::string, std::optional<std::string>> saved_;
};

class FoldersTest : public ::testing::Test {
protected:
    // Fields are constructed in declaration order, so tmp_ exists before its path is read here.
    // env_ is declared last, so it is destroyed first, which restores HOME before the temporary
    // folder goes away.
    void SetUp() override {
        root_ = tmp_.path();
        env_.set("HOME", root_.string());
        env_.set("XDG_CONFIG_HOME", std::nullopt);
        env_.set("XDG_DATA_HOME", std::nullopt);
    }
    // This overwrites any existing file. A case that needs no file must remove .config itself.
    void write_user_dirs(const std::string& text) {
        fs::create_directories(root_ / ".config");
        std::ofstream(root_ / ".config" / "user-dirs.dirs") << text;
    }
    qorvel::testing::TempDir tmp_{"qorvel-folders"};
    fs::path root_;
    EnvGuard env_;
};

// The default is HOME/.local/share. A relative XDG_DATA_HOME falls back to that default, while an
// absolute one is used as it stands, with the app folder appended beneath it.
TEST_F(FoldersTest, LocalDataPrefersAbsoluteXdgDataHome) {
    EXPECT_EQ(local_data_dir(), root_ / ".local/share");
    env_.set("XDG_DATA_HOME", "relative/path");  // not absolute: ignored
    EXPECT_EQ(local_data_dir(), root_ / ".local/share");
    env_.set("XDG_DATA_HOME", "/data/x");
    EXPECT_EQ(local_data_dir(), fs::path("/data/x"));
    EXPECT_EQ(app_data_dir(), fs::path("/data/x/com.qorvel.desktop"));
}

TEST_F(FoldersTest, VideosFromUserDirsFile) {
    struct Case {
        const char* file;
        std::string want;  // relative to HOME unless absolute
    };
    // The cases are: no file, which gives the default Videos; a $HOME-relative entry; an absolute
    // entry on an indented line after a comment and another key; an entry that is HOME itself,
    // which gives the default; an escaped space; an unquoted value, which is ignored; and a
    // repeated key, where the last line wins.
    const Case cases[] = {
        {nullptr, "Videos"},
        {"XDG_VIDEOS_DIR=\"$HOME/Filme\"\n", "Filme"},
        {"# comment\nXDG_MUSIC_DIR=\"$HOME/Music\"\n  XDG_VIDEOS_DIR=\"/srv/vids\"  \n", "/srv/vids"},
        {"XDG_VIDEOS_DIR=\"$HOME/\"\n", "Videos"},  // disabled folder points at HOME
        {"XDG_VIDEOS_DIR=\"$HOME/My\\ Clips\"\n", "My Clips"},
        {"XDG_VIDEOS_DIR=relative\n", "Videos"},
        {"XDG_VIDEOS_DIR=\"$HOME/a\"\nXDG_VIDEOS_DIR=\"$HOME/b\"\n", "b"},
    };
    for (const auto& c : cases) {
        // Clearing .config on each round keeps one case's file from leaking into the next,
        // including into the no-file case.
        fs::remove_all(root_ / ".config");
        if (c.file) write_user_dirs(c.file);
        // For example, "Filme" becomes HOME/Filme, while "/srv/vids" stays absolute.
        fs::path want = c.want[0] == '/' ? fs::path(c.want) : root_ / c.want;
        EXPECT_EQ(videos_dir(), want) << (c.file ? c.file : "(no file)");
    }
}

// No file exists under HOME/.config here, so the expected Vid can only come from the file under
// XDG_CONFIG_HOME.
TEST_F(FoldersTest, VideosHonoursXdgConfigHome) {
    fs::create_directories(root_ / "cfg");
    std::ofstream(root_ / "cfg" / "user-dirs.dirs") << "XDG_VIDEOS_DIR=\"$HOME/Vid\"\n";
    env_.set("XDG_CONFIG_HOME", (root_ / "cfg").string());
    EXPECT_EQ(videos_dir(), root_ / "Vid");
}

// A runtime folder with mode 0700 is expected as it stands. Once it is opened to 0777, the result
// must instead be TMPDIR/qorvel-<euid>, created as a real folder with mode 0700; lstat is used so
// that a symlink would not pass.
TEST_F(FoldersTest, PrivateTempUsesRuntimeDirOnlyWhenPrivate) {
    fs::path run = root_ / "run";
    fs::create_directory(run);
    chmod(run.c_str(), 0700);
    env_.set("XDG_RUNTIME_DIR", run.string());
    EXPECT_EQ(private_temp_dir(), run);

    chmod(run.c_str(), 0777);  // shared: not used
    env_.set("TMPDIR", root_.string());
    auto dir = private_temp_dir();
    ASSERT_TRUE(dir);
    EXPECT_EQ(*dir, root_ / ("qorvel-" + std::to_string(geteuid())));
    struct stat st {};
    ASSERT_EQ(lstat(dir->c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// A world-writable folder already at the expected path, or a symlink there, must yield no folder
// at all rather than be reused.
TEST_F(FoldersTest, PrivateTempRefusesPlantedFolder) {
    env_.set("XDG_RUNTIME_DIR", std::nullopt);
    env_.set("TMPDIR", root_.string());
    fs::path planted = root_ / ("qorvel-" + std::to_string(geteuid()));
    fs::create_directory(planted);
    chmod(planted.c_str(), 0777);
    EXPECT_FALSE(private_temp_dir());
    fs::remove(planted);
    fs::create_directory_symlink(root_, planted);  // a link is refused too
    EXPECT_FALSE(private_temp_dir());
}

// The file name must match the name of the test binary's own build target.
TEST(Folders, ExecutablePathIsThisTest) {
    auto p = executable_path();
    ASSERT_TRUE(p);
    EXPECT_TRUE(p->is_absolute());
    EXPECT_EQ(p->filename(), "platform_folders_tests");
}

}  // namespace
