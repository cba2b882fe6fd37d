/*
 * Times the RGBA-to-I420 conversion for each preset and turns that time into a row of estimates.
 * run_path_b_preset times kPathBRuns conversions of a uniform frame and hands the elapsed time to
 * path_b_row. path_b_row depends only on its arguments, so tests can feed it fixed durations.
 * to_json gives the row's fields their JSON names.
 */
#include "qorvel/capture/path_b_benchmark.h"

#include <cmath>
#include <vector>

#include "qorvel/capture/frame_convert.h"

namespace qorvel::capture {

// Rounds half away from zero at two decimals, but on the binary value. A sum that should be
// exactly 2.175 can land just below it and round to 2.17.
double round2(double x) { return std::round(x * 100.0) / 100.0; }

PathBBenchmarkRow path_b_row(const PathBPreset& p, std::chrono::nanoseconds elapsed) {
    // A negative duration counts as zero, so the figures stay at their floor: an average of 0 and
    // a CPU estimate of 1.8.
    if (elapsed.count() < 0) elapsed = std::chrono::nanoseconds(0);
    const auto secs = std::chrono::duration_cast<std::chrono::seconds>(elapsed);
    const auto nanos = elapsed - secs;
    PathBBenchmarkRow row;
    row.preset = p.id;
    row.width = p.width;
    row.height = p.height;
    row.target_fps = p.target_fps;
    const double elapsed_s = double(secs.count()) + double(nanos.count()) / 1000000000.0;
    row.avg_rgba_to_i420_ms = round2(elapsed_s * 1000.0 / double(kPathBRuns));
    // Scales the per-frame cost by the frame rate. For example, 30 fps at 2.5 ms gives 30 * 2.5 /
    // 1000 * 100 * 0.125 = 0.9375, and adding 1.8 gives 2.7375, rounded to 2.74.
    row.estimated_cpu_overhead_pct =
        round2(double(p.target_fps) * row.avg_rgba_to_i420_ms / 1000.0 * 100.0 * 0.125 + 1.8);
    // The bracket is the byte size of the buffers run_path_b_preset allocates: the RGBA frame plus
    // the Y, U and V planes. For 1920x1080 it is 11404800; times 3 that is 34214400, about 32.63
    // MiB, and adding 34 gives 66.63.
    const uint64_t bytes = 3 * (5 * p.width * p.height + 2 * (p.width / 2) * (p.height / 2));
    row.buffer_plus_second_pc_ram_mb = round2(double(bytes) / 1048576.0 + 34.0);
    row.added_binary_size_mb = 14.2;
    return row;
}

PathBBenchmarkRow run_path_b_preset(size_t index) {
    const PathBPreset& p = kPathBPresets.at(index);
    const uint32_t w = uint32_t(p.width), h = uint32_t(p.height);
    std::vector<uint8_t> frame(size_t(w) * h * 4, 120);
    std::vector<uint8_t> y(size_t(w) * h, 0);
    std::vector<uint8_t> u(size_t(w / 2) * (h / 2), 0);
    std::vector<uint8_t> v(u.size(), 0);
    const auto start = std::chrono::steady_clock::now();
    // The returned status is discarded; only the time spent is kept.
    for (int i = 0; i < kPathBRuns; ++i) (void)rgba_to_i420(frame, w, h, y, u, v);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    return path_b_row(p, std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed));
}

Json to_json(const PathBBenchmarkRow& r) {
    Json j = Json::object();
    j["preset"] = r.preset;
    j["width"] = r.width;
    j["height"] = r.height;
    j["targetFps"] = r.target_fps;
    j["avgRgbaToI420Ms"] = r.avg_rgba_to_i420_ms;
    j["estimatedCpuOverheadPct"] = r.estimated_cpu_overhead_pct;
    j["bufferPlusSecondPcRamMb"] = r.buffer_plus_second_pc_ram_mb;
    j["addedBinarySizeMb"] = r.added_binary_size_mb;
    return j;
}

}  // namespace qorvel::capture
