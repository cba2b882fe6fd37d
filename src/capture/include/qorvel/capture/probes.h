#pragma once
// Bodies of the capture and system-probe commands, on the platform's default
// backends.
#include "qorvel/core/json.h"
#include "qorvel/core/result.h"

namespace qorvel::probes {

// Array of DesktopSource objects: monitors, then windows. Never fails.
Json get_desktop_sources();

// Array of the three PathBBenchmarkRow objects. Never fails.
Json run_path_b_benchmarks();

// ProcessTreePerf object, or the query's error text.
Result<Json> get_process_tree_perf();

// ActiveGame object, or null. Never fails.
Json get_active_game();

}  // namespace qorvel::probes
