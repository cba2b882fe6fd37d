/*
 * Checks path_b_row's figures for fixed elapsed times on each preset. It also checks that the
 * probe returns three JSON rows in preset order, with fixed keys, identities and types.
 */
#include <gtest/gtest.h>

#include "qorvel/capture/path_b_benchmark.h"
#include "qorvel/capture/probes.h"

namespace qorvel::capture {
namespace {

using std::chrono::milliseconds;
using std::chrono::nanoseconds;

TEST(PathBBenchmark, FiguresForGivenElapsedTimes) {
    struct Case {
        size_t preset;
        nanoseconds elapsed;
        double avg, cpu;
    };
    // The average is the elapsed time spread over kPathBRuns runs, so 30 ms gives 2.5 ms. The CPU
    // figure adds 1.8 to fps * avg * 0.0125, so 60 fps at 2.0 ms gives 1.5 + 1.8 = 3.3. On preset
    // 2, 3.6 s gives 300 ms, and 30 * 300 * 0.0125 + 1.8 = 114.3.
    const Case cases[] = {
        {0, milliseconds(30), 2.5, 2.74},
        {0, milliseconds(25), 2.08, 2.58},
        {0, milliseconds(24), 2.0, 2.55},
        {1, milliseconds(24), 2.0, 3.3},
        {1, milliseconds(6), 0.5, 2.17},  // 2.175 is held just below itself
        {0, nanoseconds(0), 0.0, 1.8},
        {1, nanoseconds(-5), 0.0, 1.8},
        {2, std::chrono::seconds(3) + milliseconds(600), 300.0, 114.3},
    };
    for (const auto& c : cases) {
        auto row = path_b_row(kPathBPresets[c.preset], c.elapsed);
        EXPECT_DOUBLE_EQ(row.avg_rgba_to_i420_ms, c.avg) << c.elapsed.count();
        EXPECT_DOUBLE_EQ(row.estimated_cpu_overhead_pct, c.cpu) << c.elapsed.count();
        EXPECT_DOUBLE_EQ(row.added_binary_size_mb, 14.2);
    }
    // The RAM figure ignores elapsed time. Presets 0 and 1 share 1920x1080 and both give 66.63
    // despite 1 ms and 99 ms; 2560x1440 gives 92.01.
    EXPECT_DOUBLE_EQ(path_b_row(kPathBPresets[0], milliseconds(1)).buffer_plus_second_pc_ram_mb, 66.63);
    EXPECT_DOUBLE_EQ(path_b_row(kPathBPresets[1], milliseconds(99)).buffer_plus_second_pc_ram_mb, 66.63);
    EXPECT_DOUBLE_EQ(path_b_row(kPathBPresets[2], milliseconds(1)).buffer_plus_second_pc_ram_mb, 92.01);
}

TEST(PathBBenchmark, CommandRepliesThreeRowsInPresetOrder) {
    // This runs real conversions, so the timing figure can only be checked for type and sign;
    // everything else is fixed.
    Json rows = probes::run_path_b_benchmarks();
    ASSERT_EQ(rows.size(), 3u);
    const char* ids[] = {"1080p30", "1080p60", "1440p30"};
    const uint64_t widths[] = {1920, 1920, 2560}, heights[] = {1080, 1080, 1440};
    const uint32_t fps[] = {30, 60, 30};
    for (size_t i = 0; i < 3; ++i) {
        const Json& r = rows[i];
        std::vector<std::string> keys;
        for (auto it = r.begin(); it != r.end(); ++it) keys.push_back(it.key());
        EXPECT_EQ(keys, (std::vector<std::string>{"preset", "width", "height", "targetFps", "avgRgbaToI420Ms",
                                                  "estimatedCpuOverheadPct", "bufferPlusSecondPcRamMb",
                                                  "addedBinarySizeMb"}));
        EXPECT_EQ(r["preset"], ids[i]);
        EXPECT_EQ(r["width"], widths[i]);
        EXPECT_EQ(r["height"], heights[i]);
        EXPECT_EQ(r["targetFps"], fps[i]);
        EXPECT_TRUE(r["width"].is_number_unsigned());
        EXPECT_TRUE(r["avgRgbaToI420Ms"].is_number_float());
        EXPECT_GE(r["avgRgbaToI420Ms"].get<double>(), 0.0);
        EXPECT_EQ(r["addedBinarySizeMb"], 14.2);
    }
}

}  // namespace
}  // namespace qorvel::capture
