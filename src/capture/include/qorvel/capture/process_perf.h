#pragma once
// Memory of the program's process and its direct children.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "qorvel/core/json.h"
#include "qorvel/core/result.h"

namespace qorvel::capture {

struct ProcessTreePerf {
    double private_working_set_mb = 0;
    double cpu_percent = 0;
    uint64_t process_count = 1;
};

Json to_json(const ProcessTreePerf& p);

// Windows: the PowerShell query and its one output line "<MB>|0|<count>".
inline constexpr std::string_view kPerfProgram = "powershell";
std::string perf_script(uint32_t pid);
std::vector<std::string> perf_command_args(uint32_t pid);
// Parses the query's standard output (bytes, decoded as UTF-8 lossily).
Result<ProcessTreePerf> parse_perf_output(std::string_view stdout_bytes);

// Linux: resident memory summed over a process and its direct children, read
// from a procfs mount.
struct ProcessTreeSample {
    uint64_t resident_bytes = 0;
    uint64_t process_count = 0;
};
Result<ProcessTreeSample> read_process_tree(uint32_t root_pid, const std::string& proc_root = "/proc");
// MB = bytes / 1048576 rounded to one decimal (halves to even, as the
// PowerShell query rounds).
ProcessTreePerf perf_from_sample(const ProcessTreeSample& s);

// This process's tree with the platform's method.
Result<ProcessTreePerf> query_process_tree_perf();

}  // namespace qorvel::capture
