// The runner against the system's own tools (sh, printf, sleep).
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <poll.h>
#include <signal.h>

#include <gtest/gtest.h>

#include "qorvel/platform/process.h"
#include "qorvel/platform/stop_requests.h"
#include "qorvel/testing/support.h"

using namespace qorvel::platform;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

TEST(RunProcess, CapturesBothStreamsAndExitCode) {
    auto r = run_process("sh", {"-c", "printf 'out %s' \"$1\"; printf err >&2; exit 7", "sh", "a b"});
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->stdout_text, "out a b");
    EXPECT_EQ(r->stderr_text, "err");
    EXPECT_EQ(r->exit_code, 7);
    EXPECT_FALSE(r->timed_out);
}

TEST(RunProcess, ArgumentsAreNotInterpretedByAShell) {
    auto r = run_process("printf", {"%s|", "$(echo hi)", "", "a;b"});
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->stdout_text, "$(echo hi)||a;b|");
}

TEST(RunProcess, LargeOutputOnBothPipesDoesNotDeadlock) {
    auto r = run_process("sh", {"-c", "head -c 300000 /dev/zero; head -c 300000 /dev/zero >&2"}, 20s);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->stdout_text.size(), 300000u);
    EXPECT_EQ(r->stderr_text.size(), 300000u);
    EXPECT_EQ(r->exit_code, 0);
}

TEST(RunProcess, MissingProgramIsAStartError) {
    auto r = run_process("qorvel-no-such-program", {});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "No such file or directory");  // callers add their own prefix
}

TEST(RunProcess, TimeoutKillsTheProgram) {
    auto t0 = std::chrono::steady_clock::now();
    auto r = run_process("sleep", {"30"}, 200ms);
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->timed_out);
    EXPECT_EQ(r->exit_code, -1);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 10s);
    // Output closed early, program still running.
    r = run_process("sh", {"-c", "exec >&- 2>&-; sleep 30"}, 200ms);
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->timed_out);
}

TEST(RunProcess, StopEndsTheProgramFromAnotherThread) {
    // Still writing its output, and with its output closed early.
    for (const char* script : {"sleep 30", "exec >&- 2>&-; sleep 30"}) {
        std::atomic<bool> stop{false};
        std::thread setter([&] {
            std::this_thread::sleep_for(200ms);
            stop = true;
        });
        auto r = run_process("sh", {"-c", script}, std::nullopt, &stop);
        setter.join();
        ASSERT_TRUE(r) << r.error();
        EXPECT_TRUE(r->stopped) << script;
        EXPECT_FALSE(r->timed_out) << script;
        EXPECT_EQ(r->exit_code, -1) << script;
    }
    // Not set: the program's own end and code.
    std::atomic<bool> stop{false};
    auto r = run_process("sh", {"-c", "printf x; exit 3"}, std::nullopt, &stop);
    ASSERT_TRUE(r) << r.error();
    EXPECT_FALSE(r->stopped);
    EXPECT_EQ(r->exit_code, 3);
    EXPECT_EQ(r->stdout_text, "x");
}

TEST(RunProcess, SignalledExitIsMinusOne) {
    auto r = run_process("sh", {"-c", "kill -9 $$"});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->exit_code, -1);
}

TEST(SpawnDetached, StartsWithoutWaiting) {
    fs::path marker = fs::temp_directory_path() / ("qorvel-spawn-" + std::to_string(qorvel::testing::current_pid()));
    fs::remove(marker);
    const fs::path go = marker.string() + ".go";
    fs::remove(go);
    // The child writes the marker only once the test lets it (it gives up
    // after 30 s), so the call returning first shows it did not wait.
    ASSERT_TRUE(spawn_detached("sh", {"-c",
                                      "i=0; while [ ! -e \"$2\" ] && [ $i -lt 3000 ]; do sleep 0.01; i=$((i+1)); done;"
                                      " echo done > \"$1\"",
                                      "sh", marker.string(), go.string()}));
    EXPECT_FALSE(fs::exists(marker));  // not waited for
    std::ofstream(go).put('\n');
    for (int i = 0; i < 600 && !fs::exists(marker); ++i) std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(fs::exists(marker));
    fs::remove(marker);
    fs::remove(go);
    auto missing = spawn_detached("qorvel-no-such-program", {});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "No such file or directory");
}

TEST(StopRequests, SignalsArriveAsReadableRequestsAndASecondOneEndsTheProcess) {
    auto watched = watch_stop_requests();
    ASSERT_TRUE(watched) << watched.error();
    ASSERT_TRUE(*watched);
    StopRequests& requests = **watched;
    auto readable = [&] {
        pollfd p{requests.descriptor(), POLLIN, 0};
        return poll(&p, 1, 0) == 1;
    };
    EXPECT_FALSE(readable());
    EXPECT_EQ(requests.take(), "");
    // The process goes on; the first of what arrived is named.
    raise(SIGINT);
    raise(SIGHUP);
    EXPECT_TRUE(readable());
    EXPECT_EQ(requests.take(), "SIGINT");
    EXPECT_FALSE(readable());
    raise(SIGTERM);
    EXPECT_EQ(requests.take(), "SIGTERM");
    EXPECT_FALSE(watch_stop_requests());
    // Each was honoured once: a second of a kind is not waited for.
    EXPECT_EXIT(raise(SIGTERM), testing::KilledBySignal(SIGTERM), "");
}
