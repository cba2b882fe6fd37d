#pragma once
// Runs an external program by name without a console window, captures its
// output and waits for it.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qorvel/core/result.h"

namespace qorvel::platform {

struct ProcessOutput {
    int exit_code = -1;          // -1 when it did not exit normally
    std::string stdout_text;
    std::string stderr_text;
    bool timed_out = false;      // killed when the timeout ran out
};

// program is looked up on PATH when it has no directory part. Fails only when
// the program cannot be started, with the system's text alone (no prefix).
Result<ProcessOutput> run_process(const std::string& program, const std::vector<std::string>& args,
                                  std::optional<std::chrono::milliseconds> timeout = std::nullopt);

// Starts a program normally (its own windows), detached, not waited for.
Status spawn_detached(const std::string& program, const std::vector<std::string>& args);

// Windows command-line forming (the rules CommandLineToArgvW and the C
// runtime split by), UTF-8 in and out; pure, so it is built everywhere.
std::string quote_windows_arg(std::string_view arg);
std::string windows_command_line(std::string_view program, const std::vector<std::string>& args);

}  // namespace qorvel::platform
