#pragma once
// Timed I420 conversions at the screen-share presets and the estimates
// derived from them.
#include <array>
#include <chrono>
#include <cstdint>
#include <string_view>

#include "qorvel/core/json.h"

namespace qorvel::capture {

struct PathBPreset {
    std::string_view id;
    uint64_t width;
    uint64_t height;
    uint32_t target_fps;
};

inline constexpr std::array<PathBPreset, 3> kPathBPresets = {{
    {"1080p30", 1920, 1080, 30},
    {"1080p60", 1920, 1080, 60},
    {"1440p30", 2560, 1440, 30},
}};
inline constexpr int kPathBRuns = 12;

struct PathBBenchmarkRow {
    std::string_view preset;
    uint64_t width = 0;
    uint64_t height = 0;
    uint32_t target_fps = 0;
    double avg_rgba_to_i420_ms = 0;
    double estimated_cpu_overhead_pct = 0;
    double buffer_plus_second_pc_ram_mb = 0;
    double added_binary_size_mb = 0;
};

double round2(double x);

// The row for a preset whose 12 conversions took `elapsed` in total.
PathBBenchmarkRow path_b_row(const PathBPreset& preset, std::chrono::nanoseconds elapsed);

// One timed run (12 conversions of a frame of bytes 120) for preset 0..2.
PathBBenchmarkRow run_path_b_preset(size_t index);

Json to_json(const PathBBenchmarkRow& row);

}  // namespace qorvel::capture
