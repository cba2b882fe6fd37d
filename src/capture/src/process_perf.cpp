/*
 * Reports the memory use and process count of the current process tree as one common record.
 * perf_script builds a PowerShell query that prints a single ram|cpu|count line, and
 * parse_perf_output reads that line back. perf_from_sample fills the same record from a sampled
 * byte count. Both paths report CPU as 0, and to_json writes the record out.
 */
#include "qorvel/capture/process_perf.h"

#include <charconv>
#include <cmath>

#include "qorvel/text/unicode.h"

namespace qorvel::capture {

Json to_json(const ProcessTreePerf& p) {
    Json j = Json::object();
    j["privateWorkingSetMb"] = p.private_working_set_mb;
    j["cpuPercent"] = p.cpu_percent;
    j["processCount"] = p.process_count;
    return j;
}

std::string perf_script(uint32_t pid) {
    std::string s;
    s += "\n";
    s += "$ErrorActionPreference = 'SilentlyContinue'\n";
    s += "$root = " + std::to_string(pid) + "\n";
    // The filter takes the root and its direct children only, not deeper descendants.
    s += "$all = Get-CimInstance Win32_Process -Filter \"ParentProcessId = $root or ProcessId = $root\"\n";
    s += "$ram = if ($all) { [math]::Round((($all | Measure-Object WorkingSetSize -Sum).Sum / 1MB), 1) } else { 0 }\n";
    // With no match the script still prints 0|0|1, which is a count of one.
    s += "$count = if ($all) { ($all | Measure-Object).Count } else { 1 }\n";
    s += "Write-Output \"$ram|0|$count\"\n";
    return s;
}

std::vector<std::string> perf_command_args(uint32_t pid) {
    return {"-NoProfile", "-NonInteractive", "-WindowStyle", "Hidden", "-Command", perf_script(pid)};
}

namespace {

double parse_double_or_zero(std::string_view s) {
    // from_chars rejects a leading '+', so one is stripped; "+-2" then yields 0 rather than -2.
    if (!s.empty() && s.front() == '+') {
        s.remove_prefix(1);
        if (!s.empty() && s.front() == '-') return 0;  // one sign only
    }
    double v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // The whole field must be a number: "1.5 " stops early and yields 0.
    if (ec != std::errc() || end != s.data() + s.size()) return 0;
    return v;
}

uint64_t parse_count_or_one(std::string_view s) {
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return 1;
    // Only digits may follow the optional '+', so "-3" and " 4" give 1. A value past 64 bits fails
    // in from_chars and also gives 1.
    for (char c : s)
        if (c < '0' || c > '9') return 1;
    uint64_t v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size()) return 1;
    return v;
}

}  // namespace

Result<ProcessTreePerf> parse_perf_output(std::string_view stdout_bytes) {
    const std::string text = text::utf8_lossy(stdout_bytes);
    std::string_view rest = text::trim_unicode_whitespace(text);
    std::string_view line = rest.substr(0, rest.find('\n'));
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Empty or blank output is read as the script's own no-match line.
    if (line.empty()) line = "0|0|1";

    std::vector<std::string_view> parts;
    for (size_t start = 0;;) {
        size_t bar = line.find('|', start);
        // Empty fields are kept, so "12|0|" gives three parts with an empty count.
        parts.push_back(line.substr(start, bar == std::string_view::npos ? std::string_view::npos : bar - start));
        if (bar == std::string_view::npos) break;
        start = bar + 1;
    }
    if (parts.size() != 3) return err("unexpected perf output: " + std::string(line));
    ProcessTreePerf p;
    p.private_working_set_mb = parse_double_or_zero(parts[0]);
    p.cpu_percent = parse_double_or_zero(parts[1]);
    p.process_count = parse_count_or_one(parts[2]);
    return p;
}

ProcessTreePerf perf_from_sample(const ProcessTreeSample& s) {
    ProcessTreePerf p;
    // Converts bytes to MiB with one decimal. For example, 187.44 MiB becomes 1874.4, which rounds
    // to 1874, giving 187.4.
    p.private_working_set_mb = std::nearbyint(double(s.resident_bytes) / 1048576.0 * 10.0) / 10.0;
    p.cpu_percent = 0;
    p.process_count = s.process_count;
    return p;
}

}  // namespace qorvel::capture
