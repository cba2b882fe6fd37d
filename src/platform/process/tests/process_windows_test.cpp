// The Windows runner against a real child program (process_child.exe, built
// next to this test).
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "qorvel/platform/process.h"
#include "qorvel/sys/win_text.h"
#include "qorvel/testing/support.h"

using namespace qorvel::platform;
using namespace qorvel::sys;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
namespace qt = qorvel::testing;

namespace {

// Returns the folder of the running test binary, where the child program lies. n is the path
// length that GetModuleFileNameW reports.
fs::path own_dir() {
    wchar_t buf[MAX_PATH];
    DWORD n = GetModuleFileNameW(nullptr, buf, MAX_PATH);
    return fs::path(std::wstring(buf, n)).parent_path();
}

// Gives the full path of the child program as the UTF-8 string that run_process takes.
std::string child() { return qt::path_utf8(own_dir() / L"process_child.exe"); }

// Splits the child's output at each NUL. The child writes a NUL after every argument, so
// "a\0\0b\0" gives a, an empty string and b, and empty arguments are kept.
std::vector<std::string> split_nul(const std::string& s) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start < s.size()) {
        size_t end = s.find('\0', start);
        out.push_back(s.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

}  // namespace

TEST(RunProcessWindows, ExitCodesAndBothPipes) {
    struct Case {
        int out_bytes, err_bytes;
        unsigned code;
    };
    // Exit codes 0, 7 and 255 check that the code arrives unchanged. The 300000-byte cases put
    // large output on one or both streams and require every byte to be read.
    const Case cases[] = {{0, 0, 0}, {3, 2, 7}, {0, 0, 255}, {300000, 300000, 0}, {300000, 0, 3}, {0, 300000, 4}};
    for (const auto& c : cases) {
        auto r = run_process(
            child(), {"out", std::to_string(c.out_bytes), std::to_string(c.err_bytes), std::to_string(c.code)}, 30s);
        ASSERT_TRUE(r) << r.error();
        EXPECT_EQ(r->exit_code, int(c.code));
        EXPECT_FALSE(r->timed_out);
        EXPECT_EQ(r->stdout_text, std::string(size_t(c.out_bytes), 'o'));
        EXPECT_EQ(r->stderr_text, std::string(size_t(c.err_bytes), 'e'));
    }
}

TEST(RunProcessWindows, ArgumentsArriveAsGiven) {
    // The cases cover empty text, embedded and surrounding quotes, trailing backslashes with and
    // without spaces, shell-like characters and non-ASCII text. Each case must survive quoting and
    // the child's split.
    const std::vector<std::string> args = {
        "plain",
        "",
        "two words",
        "quote\"inside",
        "\"quoted\"",
        "trail\\",
        "sp trail\\",
        "a\\\\\"b",
        "\\\\server\\share\\",
        "%1",
        "%PATH%",
        "^&|<>",
        "tab\there",
        "قورفل",
        "ليلى 🎧",
        "C:\\Program Files\\x\\",
    };
    // The child echoes the arguments after its mode word, so "args" leads the call but is not in
    // the expected list.
    std::vector<std::string> full = {"args"};
    full.insert(full.end(), args.begin(), args.end());
    auto r = run_process(child(), full, 30s);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(split_nul(r->stdout_text), args);
}

TEST(LaunchArguments, FromTheWideCommandLine) {
    // What the deep link is read from: UTF-8 of the wide command line, not
    // main()'s ANSI argv.
    auto r = run_process(child(), {"own", "qorvel://invite/ليلى", "two words", "🎬"}, 30s);
    ASSERT_TRUE(r) << r.error();
    // The list starts with the child's path because the child reports its own first argument, the
    // program as launched.
    EXPECT_EQ(split_nul(r->stdout_text),
              (std::vector<std::string>{child(), "own", "qorvel://invite/ليلى", "two words", "🎬"}));

    // An unpaired surrogate (no UTF-8 form) arrives as U+FFFD.
    qt::TempDir dir("own-args");
    const fs::path out = dir / L"out";
    // Makes the file handle inheritable so the child can use it as its standard output.
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    HANDLE file =
        CreateFileW(out.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, CREATE_NEW, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    const std::wstring exe = (own_dir() / L"process_child.exe").native();
    // Built by hand because run_process takes UTF-8, and a lone \xD800 has no UTF-8 form to pass.
    std::wstring cmd = L"\"" + exe + L"\" own qorvel://x\xD800y";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = file;
    PROCESS_INFORMATION pi{};
    // Passing TRUE for inheritance, together with STARTF_USESTDHANDLES, gives the child the file
    // as its standard output.
    ASSERT_TRUE(
        CreateProcessW(exe.c_str(), cmd.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi));
    // Waits up to 30 s. The zero exit code then shows that the own mode ran to its end.
    WaitForSingleObject(pi.hProcess, 30000);
    DWORD code = 0;
    GetExitCodeProcess(pi.hProcess, &code);
    EXPECT_EQ(code, 0u);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    CloseHandle(file);
    const auto args = split_nul(qt::read_file(out).value_or(""));
    // Expects three entries: the path, "own", and the argument that carries the surrogate.
    ASSERT_EQ(args.size(), 3u);
    EXPECT_EQ(args[2], "qorvel://x\xEF\xBF\xBDy");
}

// In tree mode the child starts a grandchild and sleeps 20 s, so only the flag set after 300 ms
// can end the run early. The result must be stopped, not timed out, with code -1.
TEST(RunProcessWindows, StopEndsTheProgramFromAnotherThread) {
    std::atomic<bool> stop{false};
    std::thread setter([&] {
        std::this_thread::sleep_for(300ms);
        stop = true;
    });
    auto r = run_process(child(), {"tree", "20000", "0"}, std::nullopt, &stop);
    setter.join();
    ASSERT_TRUE(r) << r.error();
    EXPECT_TRUE(r->stopped);
    EXPECT_FALSE(r->timed_out);
    EXPECT_EQ(r->exit_code, -1);
}

TEST(RunProcessWindows, TimeoutEndsTheWholeTreeByTheDeadline) {
    // "1": the child exits at once and leaves a grandchild holding the pipes;
    // "0": both keep running.
    for (const char* child_exits : {"0", "1"}) {
        const auto t0 = std::chrono::steady_clock::now();
        auto r = run_process(child(), {"tree", "20000", child_exits}, 500ms);
        const auto took = std::chrono::steady_clock::now() - t0;
        ASSERT_TRUE(r) << r.error();
        EXPECT_TRUE(r->timed_out) << child_exits;
        EXPECT_EQ(r->exit_code, -1);
        EXPECT_LT(took, 4s) << child_exits;
        // The child printed the grandchild's id before it was ended.
        const DWORD pid = std::stoul(r->stdout_text);
        HANDLE grandchild = OpenProcess(SYNCHRONIZE, FALSE, pid);
        // An id that no longer opens belongs to a process already gone. An id that does open must
        // finish within 3 s.
        if (grandchild) {
            EXPECT_EQ(WaitForSingleObject(grandchild, 3000), WAIT_OBJECT_0) << "grandchild still runs";
            CloseHandle(grandchild);
        }
    }
}

TEST(RunProcessWindows, OnlyTheStandardHandlesAreInherited) {
    // Handle values far above the few a fresh child holds, so that a value
    // found open there can only be inherited.
    std::vector<HANDLE> filler;
    for (int i = 0; i < 400; ++i) filler.push_back(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    // Only this event is inheritable. The child reporting "invalid" for its value shows that
    // run_process passed no such handle on.
    HANDLE inheritable = CreateEventW(&sa, TRUE, FALSE, nullptr);
    ASSERT_NE(inheritable, nullptr);
    char hex[32];
    // The value is sent in hex because the child parses it in base 16.
    std::snprintf(hex, sizeof hex, "%llx", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(inheritable)));
    auto r = run_process(child(), {"handle", hex}, 30s);
    CloseHandle(inheritable);
    for (HANDLE h : filler) CloseHandle(h);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->stdout_text, "invalid") << hex;
}

// Copies the child under a new name into a temporary folder and makes that folder current. This
// checks where a bare program name is looked up.
TEST(RunProcessWindows, StartErrorsAndProgramLookup) {
    const std::string not_found = system_message(ERROR_FILE_NOT_FOUND);
    qt::TempDir dir("process-lookup");
    ASSERT_TRUE(fs::copy_file(own_dir() / L"process_child.exe", dir / L"qorvel-probe-tool.exe"));
    const fs::path before = fs::current_path();
    fs::current_path(dir.path());
    {
        // Never taken from the current folder...
        qt::ScopedEnv path("PATH", qt::get_env("SystemRoot").value_or("C:\\windows") + "\\system32");
        // With PATH holding only system32, the copied name with ".exe", the bare name and a
        // missing name all fail. Each fails with the system's file-not-found text.
        for (const char* name : {"qorvel-probe-tool.exe", "qorvel-probe-tool", "qorvel-no-such-program"}) {
            auto r = run_process(name, {"out", "1", "0", "0"}, 30s);
            ASSERT_FALSE(r) << name;
            EXPECT_EQ(r.error(), not_found) << name;
        }
        // ...only from PATH, with ".exe" added to a bare name.
        qt::ScopedEnv path2("PATH", "C:\\qorvel-missing;" + qt::path_utf8(dir.path()));
        // The first PATH entry does not exist. The run succeeds through the second entry, and exit
        // code 5 shows that the copied child ran.
        auto r = run_process("qorvel-probe-tool", {"out", "1", "0", "5"}, 30s);
        ASSERT_TRUE(r) << r.error();
        EXPECT_EQ(r->exit_code, 5);
    }
    fs::current_path(before);
    // A folder is not a program, so starting it fails.
    auto folder = run_process(qt::path_utf8(dir.path()), {}, 30s);
    EXPECT_FALSE(folder);
    EXPECT_FALSE(spawn_detached("qorvel-no-such-program", {}));
}

TEST(RunProcessWindows, SystemProgramsByFullPath) {
    for (const char* tool : {"reg.exe", "certutil.exe", "cmd.exe"}) {
        const std::string full = system_program(tool);
        EXPECT_TRUE(fs::is_regular_file(qt::utf8_path(full))) << full;
        // Each tool must share its folder with system_program(""), so all of them resolve to one
        // place.
        EXPECT_EQ(fs::path(qt::utf8_path(full)).parent_path(),
                  fs::path(qt::utf8_path(system_program(""))).parent_path());
    }
    auto r = run_process(system_program("cmd.exe"), {"/c", "exit", "3"}, 30s);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->exit_code, 3);
}

TEST(SpawnDetachedWindows, StartsWithoutWaiting) {
    qt::TempDir dir("spawn");
    const fs::path marker = dir / L"done";
    // The child waits 300 ms before creating the marker. A missing marker right after the call
    // therefore shows that the call did not wait. The loop below allows up to 5 s for the marker
    // to appear.
    ASSERT_TRUE(spawn_detached(child(), {"touch", qt::path_utf8(marker), "300"}));
    EXPECT_FALSE(fs::exists(marker));
    for (int i = 0; i < 100 && !fs::exists(marker); ++i) std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(fs::exists(marker));
}

TEST(RunProcessWindows, StartErrorsInTheUsersLanguage) {
    // Under an Arabic interface the text keeps its letters (the ANSI forms
    // gave '?'). Run with an Arabic user language (under Wine: LANG=ar_SA.UTF-8).
    const std::string expected = system_message(ERROR_FILE_NOT_FOUND);
    auto r = run_process("qorvel-no-such-program", {}, 30s);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), expected);
    // Masking with 0xFE matches a first byte of 0xD8 or 0xD9. Any other first byte skips the
    // check, since the text is then not taken as Arabic.
    if (expected.empty() || (static_cast<unsigned char>(expected[0]) & 0xFE) != 0xD8)
        GTEST_SKIP() << "no Arabic message text on this system: " << expected;
    EXPECT_EQ(r.error().find('?'), std::string::npos);
}
