/*
 * Linux-only checks of the file helpers: repair of non-UTF-8 names, the permission bits and
 * close-on-exec flag of created files, exclusive creation, and this build's traits.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "qorvel/platform/files.h"
#include "qorvel/platform/os.h"

namespace fs = std::filesystem;

namespace qorvel::platform {
namespace {

class FilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the XXXXXX in place, so the array must be writable, and dir_ then takes
        // the created name.
        char tmpl[] = "/tmp/qorvel-files-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_;
};

TEST(PathUtf8, NamesThatAreNotUtf8AreRepaired) {
    EXPECT_EQ(path_utf8("/home/user/Videos/clip.png"), "/home/user/Videos/clip.png");
    EXPECT_EQ(path_utf8("/tmp/\xD9\x84\xD9\x82\xD8\xB7\xD8\xA9"), "/tmp/\xD9\x84\xD9\x82\xD8\xB7\xD8\xA9");
    // The lone 0xFF byte becomes EF BF BD, the UTF-8 form of U+FFFD, while the bytes around it are
    // kept.
    EXPECT_EQ(path_utf8("/tmp/a\xFF"
                        "b"),
              "/tmp/a\xEF\xBF\xBD"
              "b");
}

TEST_F(FilesTest, PrivateFileIsNewAndForTheUserOnly) {
    const fs::path p = dir_ / "secret";
    std::FILE* f = create_private_file(p);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(std::fputs("x", f), 1);
    EXPECT_EQ(sync_file(f), 0);
    EXPECT_EQ(::fcntl(::fileno(f), F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
    std::fclose(f);
    struct stat st {};
    ASSERT_EQ(::stat(p.c_str(), &st), 0);
    // Only the owner's read and write bits are set; no umask can add group or other bits to the
    // 0600 the file was created with.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    errno = 0;
    EXPECT_EQ(create_private_file(p), nullptr);  // never an existing file
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(fs::file_size(p), 1u);
}

TEST_F(FilesTest, OpenedFilesAreClosedOnExec) {
    const fs::path p = dir_ / "plain";
    std::FILE* w = open_file(p, "wbx");
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(::fcntl(::fileno(w), F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
    std::fclose(w);
    // The name now exists, so a second exclusive open fails; opening a missing file for reading
    // fails too.
    EXPECT_EQ(open_file(p, "wbx"), nullptr);
    EXPECT_EQ(open_file(dir_ / "missing", "rb"), nullptr);
}

TEST_F(FilesTest, UserExecutableBitOnly) {
    const fs::path p = dir_ / "tool";
    std::fclose(open_file(p, "wb"));
    ASSERT_TRUE(make_user_executable(p).ok());
    struct stat st {};
    ASSERT_EQ(::stat(p.c_str(), &st), 0);
    // chmod sets the bits outright, so whatever bits the new file had are replaced by exactly
    // 0700.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_FALSE(make_user_executable(dir_ / "missing").ok());
}

TEST(OsTraits, ThisBuildIsLinux) {
    EXPECT_STREQ(kOs.name, "linux");
    EXPECT_STREQ(kOs.executable_suffix, "");
    EXPECT_FALSE(kOs.launch_args_from_system);
}

}  // namespace
}  // namespace qorvel::platform
