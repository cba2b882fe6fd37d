/*
 * Tests the shared process helpers. Windows argument quoting is checked against a table of inputs
 * and expected forms, and the running process's own id, page size and launch arguments are checked
 * too.
 */
#include <gtest/gtest.h>

#include "qorvel/platform/process.h"
#include "qorvel/testing/support.h"

using namespace qorvel::platform;

TEST(WindowsCommandLine, QuotesEachArgumentAsTheRuntimeSplitsIt) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"add", "add"},
        {"", "\"\""},
        {"URL Protocol", "\"URL Protocol\""},
        {"HKCU\\Software\\Classes\\qorvel", "HKCU\\Software\\Classes\\qorvel"},
        {"\"C:\\Program Files\\Qorvel\\qorvel.exe\" \"%1\"",
         "\"\\\"C:\\Program Files\\Qorvel\\qorvel.exe\\\" \\\"%1\\\"\""},
        {"a\\\\b", "a\\\\b"},  // backslashes not before a quote stay
        {"end\\ ", "\"end\\ \""},
        {"trail\\", "trail\\"},
        {"sp trail\\", "\"sp trail\\\\\""},  // doubled before the closing quote
        {"tab\there", "\"tab\there\""},
    };
    for (const auto& c : cases) EXPECT_EQ(quote_windows_arg(c.in), c.out) << c.in;
    EXPECT_EQ(windows_command_line("reg.exe", {"add", "K", "/v", "URL Protocol", "/d", "", "/f"}),
              "reg.exe add K /v \"URL Protocol\" /d \"\" /f");
}

TEST(OwnProcess, IdPageSizeAndCommandLine) {
    EXPECT_NE(current_process_id(), 0u);
    EXPECT_EQ(current_process_id(), qorvel::testing::current_pid());
    const uint64_t page = memory_page_size();
    EXPECT_GE(page, 4096u);
    // A power of two has a single bit set, so masking with one less gives zero: 4096 & 4095 is 0.
    EXPECT_EQ(page & (page - 1), 0u);
    const std::vector<std::string> args = own_command_line();
    ASSERT_FALSE(args.empty());
    // The first argument is the program path, which holds the test binary's name.
    EXPECT_NE(args[0].find("platform_process_tests"), std::string::npos) << args[0];
}
