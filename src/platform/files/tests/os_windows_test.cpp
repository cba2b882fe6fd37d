/*
 * Windows build traits and path conversion: wide names become UTF-8, an unpaired surrogate becomes
 * U+FFFD, and path_arg gives the same text as path_utf8.
 */
#include <gtest/gtest.h>

#include "qorvel/platform/files.h"
#include "qorvel/platform/os.h"

namespace qorvel::platform {
namespace {

TEST(OsTraits, ThisBuildIsWindows) {
    EXPECT_STREQ(kOs.name, "windows");  // get_client_meta's "platform"
    EXPECT_STREQ(kOs.executable_suffix, ".exe");
    EXPECT_TRUE(kOs.launch_args_from_system);
    // Succeeds even for a missing file, since it touches nothing.
    EXPECT_TRUE(make_user_executable("C:\\no-such-folder\\x.exe").ok());  // no such bit here
}

TEST(PathUtf8, WideNamesAndUnpairedSurrogates) {
    EXPECT_EQ(path_utf8(std::filesystem::path(L"C:\\Users\\\u0644\u064A\u0644\u0649\\Videos")),
              "C:\\Users\\ليلى\\Videos");
    // 0xD800 with no low surrogate after it is replaced by EF BF BD.
    EXPECT_EQ(path_utf8(std::filesystem::path(std::wstring(L"C:\\a\xD800"
                                                           L"b"))),
              "C:\\a\xEF\xBF\xBD"
              "b");
    EXPECT_EQ(path_arg(std::filesystem::path(L"C:\\\u0642 q")), "C:\\ق q");
}

}  // namespace
}  // namespace qorvel::platform
