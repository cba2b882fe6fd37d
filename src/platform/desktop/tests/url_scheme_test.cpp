/*
 * Pins the three reg.exe argument lists for the qorvel key under the current user's classes: the
 * description as the default value, an empty URL Protocol value, and the open command that quotes
 * the program and "%1".
 */
#include <gtest/gtest.h>

#include "qorvel/platform/desktop.h"

using namespace qorvel::platform;

TEST(RegExeRuns, ExactArgumentLists) {
    auto runs = reg_exe_runs("C:\\Program Files\\Qorvel\\qorvel.exe");
    using V = std::vector<std::string>;
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[0], (V{"add", "HKCU\\Software\\Classes\\qorvel", "/ve", "/d", "URL:Qorvel Protocol", "/f"}));
    EXPECT_EQ(runs[1], (V{"add", "HKCU\\Software\\Classes\\qorvel", "/v", "URL Protocol", "/d", "", "/f"}));
    EXPECT_EQ(runs[2], (V{"add", "HKCU\\Software\\Classes\\qorvel\\shell\\open\\command", "/ve", "/d",
                          "\"C:\\Program Files\\Qorvel\\qorvel.exe\" \"%1\"", "/f"}));
}
