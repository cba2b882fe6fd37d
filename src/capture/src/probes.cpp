/*
 * Thin probe entry points: each opens the platform screen capture or runs a capture routine and
 * returns the findings as JSON. The process-perf error is passed on unchanged.
 */
#include "qorvel/capture/probes.h"

#include "qorvel/activity/active_game.h"
#include "qorvel/capture/desktop_sources.h"
#include "qorvel/capture/path_b_benchmark.h"
#include "qorvel/capture/process_perf.h"
#include "qorvel/core/clock.h"
#include "qorvel/platform/capture.h"

namespace qorvel::probes {

Json get_desktop_sources() {
    auto capture = platform::open_screen_capture();
    return capture::desktop_sources_json(*capture);
}

Json run_path_b_benchmarks() {
    Json rows = Json::array();
    // One row per preset, in table order; each call runs the real timed conversions.
    for (size_t i = 0; i < capture::kPathBPresets.size(); ++i) rows.push_back(to_json(capture::run_path_b_preset(i)));
    return rows;
}

Result<Json> get_process_tree_perf() {
    auto perf = capture::query_process_tree_perf();
    if (!perf) return err(perf.error());
    return to_json(*perf);
}

Json get_active_game() {
    // The time is read before the capture is opened and is passed to the detector together with
    // the process-wide cache.
    const uint64_t now = uint64_t(unix_seconds_now());
    auto capture = platform::open_screen_capture();
    return activity::detect_active_game(*capture, activity::process_active_game_cache(), now);
}

}  // namespace qorvel::probes
