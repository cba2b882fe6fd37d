/*
 * Tests read_process_tree against a procfs tree built under the temp folder, and then against the
 * live system around a forked child. The second test also checks the JSON that
 * probes::get_process_tree_perf returns.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "qorvel/capture/probes.h"
#include "qorvel/capture/process_perf.h"

namespace qorvel::capture {
namespace {

// A procfs tree of our own making: children count, grandchildren do not.
TEST(ProcReader, CountsRootAndDirectChildrenOnly) {
    // Named after this process's pid so parallel runs don't collide, and cleared first so
    // leftovers from an earlier run can't add entries.
    auto root = std::filesystem::temp_directory_path() / ("qorvel-proc-" + std::to_string(getpid()));
    std::filesystem::remove_all(root);
    auto proc = [&](int pid, int ppid, const std::string& comm, uint64_t pages) {
        auto dir = root / std::to_string(pid);
        std::filesystem::create_directories(dir);
        std::ofstream(dir / "stat") << pid << " (" << comm << ") S " << ppid << " 1 1 0 -1\n";
        // The second statm field is the resident page count that gets summed; the first (twice as
        // large) must be ignored.
        std::ofstream(dir / "statm") << pages * 2 << " " << pages << " 10 1 0 5 0\n";
    };
    const uint64_t page = uint64_t(sysconf(_SC_PAGESIZE));
    proc(100, 1, "qorvel", 1000);
    // The name holds parentheses and text shaped like the fields after it, yet pid 101 must still
    // be counted as a child of 100.
    proc(101, 100, "web engine) S 100 (", 200);  // parentheses inside the name
    proc(102, 100, "gpu", 300);
    proc(103, 101, "grandchild", 5000);
    proc(104, 1, "stranger", 7000);
    // A non-numeric entry with no stat file, which has to be passed over without spoiling the
    // counts.
    std::filesystem::create_directories(root / "self");
    auto s = read_process_tree(100, root.string());
    ASSERT_TRUE(s) << s.error();
    // Only 100, 101 and 102 are counted: 103's parent is 101, not the root, and 104 belongs to pid
    // 1.
    EXPECT_EQ(s->process_count, 3u);
    // Resident pages 1000 + 200 + 300 = 1500, times the system page size.
    EXPECT_EQ(s->resident_bytes, 1500 * page);
    // No directory exists for 999, so the read must fail.
    EXPECT_FALSE(read_process_tree(999, root.string()));
    std::filesystem::remove_all(root);
}

TEST(ProcReader, OwnProcessAndSpawnedChild) {
    auto before = read_process_tree(uint32_t(getpid()));
    ASSERT_TRUE(before) << before.error();
    pid_t child = fork();
    if (child == 0) {
        pause();
        _exit(0);
    }
    ASSERT_GT(child, 0);
    auto after = read_process_tree(uint32_t(getpid()));
    // The child is killed and reaped before any ASSERT, so a failing assertion cannot leave the
    // paused child behind.
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    ASSERT_TRUE(after) << after.error();
    EXPECT_EQ(after->process_count, before->process_count + 1);
    EXPECT_GT(after->resident_bytes, before->resident_bytes);

    auto j = probes::get_process_tree_perf();
    ASSERT_TRUE(j) << j.error();
    // Named perf fields: memory must be positive, cpuPercent exactly 0.0, and at least one process
    // counted.
    EXPECT_GT((*j)["privateWorkingSetMb"].get<double>(), 0.0);
    EXPECT_EQ((*j)["cpuPercent"], 0.0);
    EXPECT_GE((*j)["processCount"].get<uint64_t>(), 1u);
}

}  // namespace
}  // namespace qorvel::capture
