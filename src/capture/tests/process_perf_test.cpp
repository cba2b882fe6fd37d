/*
 * Pins the exact PowerShell script and argument list, and the parser's handling of odd lines and
 * fields. It also checks the parser's error on a wrong field count, and the JSON shape and
 * rounding of the record.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "qorvel/capture/process_perf.h"

namespace qorvel::capture {
namespace {

TEST(PerfScript, TextAndArgumentsAreExact) {
    const std::string want =
        "\n"
        "$ErrorActionPreference = 'SilentlyContinue'\n"
        "$root = 4242\n"
        "$all = Get-CimInstance Win32_Process -Filter \"ParentProcessId = $root or ProcessId = $root\"\n"
        "$ram = if ($all) { [math]::Round((($all | Measure-Object WorkingSetSize -Sum).Sum / 1MB), 1) } else { 0 }\n"
        "$count = if ($all) { ($all | Measure-Object).Count } else { 1 }\n"
        "Write-Output \"$ram|0|$count\"\n";
    EXPECT_EQ(perf_script(4242), want);
    EXPECT_EQ(perf_command_args(4242),
              (std::vector<std::string>{"-NoProfile", "-NonInteractive", "-WindowStyle", "Hidden", "-Command", want}));
    EXPECT_EQ(kPerfProgram, "powershell");
}

TEST(PerfParser, Lines) {
    struct Case {
        const char* out;
        double mb, cpu;
        uint64_t count;
    };
    // Each row traces one rule. Only the first non-blank line is read, and fields that fail to
    // parse give 0, or 1 for the count. The 0xFF byte is decoded lossily and so fails as a number,
    // and a count past 64 bits falls back to 1.
    const Case cases[] = {
        {"187.4|0|3", 187.4, 0, 3},
        {"", 0, 0, 1},
        {" \r\n\t\n", 0, 0, 1},
        {"\r\n  187.4|0|3\r\n12|0|9\r\n", 187.4, 0, 3},
        {"abc|0|3", 0, 0, 3},
        {"12.5|x|2", 12.5, 0, 2},
        {"12|0|", 12, 0, 1},
        {"12|0|-3", 12, 0, 1},
        {"12|0|+4", 12, 0, 4},
        {"12|0| 4", 12, 0, 1},
        {"12|0|99999999999999999999", 12, 0, 1},
        {"+1.5|-2|7", 1.5, -2, 7},
        {" 1.5|0|7", 1.5, 0, 7},  // the line is trimmed as a whole
        {"1.5 |0|7", 0, 0, 7},    // fields are not
        {"\xFF|0|2", 0, 0, 2},
    };
    for (const auto& c : cases) {
        auto r = parse_perf_output(c.out);
        ASSERT_TRUE(r) << c.out << ": " << r.error();
        EXPECT_DOUBLE_EQ(r->private_working_set_mb, c.mb) << c.out;
        EXPECT_DOUBLE_EQ(r->cpu_percent, c.cpu) << c.out;
        EXPECT_EQ(r->process_count, c.count) << c.out;
    }
}

TEST(PerfParser, WrongFieldCountFails) {
    // The message quotes only the first line, with any trailing CR removed.
    for (auto [out, msg] : {std::pair{"187.4|0", "unexpected perf output: 187.4|0"},
                            std::pair{"1|2|3|4\n5|6|7", "unexpected perf output: 1|2|3|4"},
                            std::pair{"hello\r\n", "unexpected perf output: hello"}}) {
        auto r = parse_perf_output(out);
        ASSERT_FALSE(r) << out;
        EXPECT_EQ(r.error(), msg);
    }
}

TEST(PerfRecord, JsonShapeAndRounding) {
    // 187.44 MiB in bytes is truncated to an integer, then rounded to 187.4. dump prints zero
    // doubles as 0.0 and writes the keys in insertion order.
    ProcessTreePerf p = perf_from_sample({uint64_t(187.44 * 1048576), 3});
    EXPECT_DOUBLE_EQ(p.private_working_set_mb, 187.4);
    EXPECT_EQ(to_json(p).dump(), R"({"privateWorkingSetMb":187.4,"cpuPercent":0.0,"processCount":3})");
    EXPECT_EQ(to_json(ProcessTreePerf{0, 0, 1}).dump(),
              R"({"privateWorkingSetMb":0.0,"cpuPercent":0.0,"processCount":1})");
}

}  // namespace
}  // namespace qorvel::capture
