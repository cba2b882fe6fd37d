// The process-tree query of this platform.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "qorvel/capture/process_perf.h"
#include "qorvel/platform/os.h"
#include "qorvel/platform/process.h"

namespace qorvel::capture {

namespace {

bool read_file(const std::string& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

// Parent pid from /proc/<pid>/stat: the field after the state, which follows
// the command name's closing parenthesis (the name itself may hold any byte).
bool parent_of(const std::string& stat, uint64_t& ppid) {
    // The last ')' marks the end of the name. sscanf then skips spaces and must read both the
    // state and the parent to succeed.
    size_t close = stat.rfind(')');
    if (close == std::string::npos) return false;
    const char* p = stat.c_str() + close + 1;
    char state = 0;
    unsigned long long parent = 0;
    if (std::sscanf(p, " %c %llu", &state, &parent) != 2) return false;
    ppid = parent;
    return true;
}

bool resident_bytes(const std::string& statm, uint64_t page, uint64_t& bytes) {
    unsigned long long size = 0, resident = 0;
    if (std::sscanf(statm.c_str(), "%llu %llu", &size, &resident) != 2) return false;
    // The second statm field counts resident pages; for example, 1000 pages of 4096 bytes give
    // 4096000 bytes.
    bytes = resident * page;
    return true;
}

}  // namespace

Result<ProcessTreeSample> read_process_tree(uint32_t root_pid, const std::string& proc_root) {
    const uint64_t page = platform::memory_page_size();
    std::string text;
    ProcessTreeSample sample;
    const std::string root_dir = proc_root + "/" + std::to_string(root_pid);
    // Failing to read the root is the only hard error. errno may still be 0 after a stream
    // failure, in which case ENOENT's text is used for the message.
    if (!read_file(root_dir + "/statm", text) || !resident_bytes(text, page, sample.resident_bytes))
        return err("cannot read " + root_dir + "/statm: " + std::strerror(errno ? errno : ENOENT));
    // The root counts as one process; each matching child adds to its bytes and its count.
    sample.process_count = 1;

    std::error_code ec;
    std::filesystem::directory_iterator it(proc_root, ec);
    if (ec) return err("cannot list " + proc_root + ": " + ec.message());
    // increment(ec) does not throw. An error in the middle of the listing ends the walk, and what
    // was summed so far is returned.
    for (; it != std::filesystem::end(it); it.increment(ec)) {
        if (ec) break;
        const std::string name = it->path().filename().string();
        // Only all-digit entries are process directories, and the root itself was already counted.
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        if (name == std::to_string(root_pid)) continue;
        // Only direct children of the root are counted; a process whose parent is another child is
        // skipped.
        uint64_t ppid = 0, bytes = 0;
        // A child that ends meanwhile is left out.
        if (!read_file(it->path().string() + "/stat", text) || !parent_of(text, ppid) || ppid != root_pid) continue;
        if (!read_file(it->path().string() + "/statm", text) || !resident_bytes(text, page, bytes)) continue;
        sample.resident_bytes += bytes;
        ++sample.process_count;
    }
    return sample;
}

Result<ProcessTreePerf> query_process_tree_perf() {
    const uint32_t pid = platform::current_process_id();
    // The platform flag picks the PowerShell query; otherwise the tree is sampled with
    // read_process_tree.
    if (platform::kOs.process_perf_with_powershell) {
        auto out = platform::run_process(platform::system_program("WindowsPowerShell\\v1.0\\powershell.exe"),
                                         perf_command_args(pid));
        if (!out) return err("failed to invoke powershell perf query: " + out.error());
        return parse_perf_output(out->stdout_text);
    }
    auto sample = read_process_tree(pid);
    if (!sample) return err(sample.error());
    return perf_from_sample(*sample);
}

}  // namespace qorvel::capture
