/*
 * Reports the running process's id, the memory page size and the process's own launch arguments on
 * Linux. The arguments are read from /proc/self/cmdline, which separates them with NUL bytes.
 */
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "qorvel/platform/process.h"

namespace qorvel::platform {

uint32_t current_process_id() { return static_cast<uint32_t>(::getpid()); }

uint64_t memory_page_size() {
    const long p = ::sysconf(_SC_PAGESIZE);
    // sysconf gives -1 on failure, and then 4096 is reported instead.
    return p > 0 ? static_cast<uint64_t>(p) : 4096;
}

std::vector<std::string> own_command_line() {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> out;
    size_t start = 0;
    while (start < all.size()) {
        size_t end = all.find('\0', start);
        if (end == std::string::npos) end = all.size();
        out.emplace_back(all, start, end - start);
        start = end + 1;
    }
    return out;
}

}  // namespace qorvel::platform
