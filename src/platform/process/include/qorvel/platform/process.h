#pragma once
// Runs an external program by name without a console window, captures its
// output and waits for it.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qorvel/core/result.h"

namespace qorvel::platform {

struct ProcessOutput {
    int exit_code = -1;  // -1 when it did not exit normally
    std::string stdout_text;
    std::string stderr_text;
    bool timed_out = false;  // killed when the timeout ran out
    bool stopped = false;    // killed when `stop` was set
};

// program is looked up on PATH when it has no directory part (never in the
// current folder). Fails only when the program cannot be started, with the
// system's text alone (no prefix). On timeout the program and everything it
// started are ended, and the call returns by the deadline. Setting `stop`
// (from any thread) ends it the same way within about 50 ms.
Result<ProcessOutput> run_process(const std::string& program, const std::vector<std::string>& args,
                                  std::optional<std::chrono::milliseconds> timeout = std::nullopt,
                                  const std::atomic<bool>* stop = nullptr);

// Starts a program normally (its own windows), detached, not waited for.
Status spawn_detached(const std::string& program, const std::vector<std::string>& args);

// A program of the operating system by its full path: Windows:
// "<system folder>\\<relative>" (reg.exe, certutil.exe, curl.exe,
// "WindowsPowerShell\\v1.0\\powershell.exe"); Linux: relative as it is.
std::string system_program(std::string_view relative);

// The running process: its id, the memory page size, and its arguments as
// the system holds them (argv[0] first; Windows: the wide command line as
// UTF-8, Linux: /proc/self/cmdline).
uint32_t current_process_id();
uint64_t memory_page_size();
std::vector<std::string> own_command_line();

// Windows command-line forming (the rules CommandLineToArgvW and the C
// runtime split by), UTF-8 in and out; pure, so it is built everywhere.
std::string quote_windows_arg(std::string_view arg);
std::string windows_command_line(std::string_view program, const std::vector<std::string>& args);

}  // namespace qorvel::platform
