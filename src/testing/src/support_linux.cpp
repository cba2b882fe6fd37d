#include "qorvel/testing/support.h"

#include <cstdlib>

#include <unistd.h>

namespace fs = std::filesystem;

namespace qorvel::testing {

std::optional<std::string> get_env(const std::string& name) {
    const char* v = std::getenv(name.c_str());
    if (!v) return std::nullopt;
    return std::string(v);
}

void set_env(const std::string& name, const std::optional<std::string>& value) {
    if (value)
        ::setenv(name.c_str(), value->c_str(), 1);
    else
        ::unsetenv(name.c_str());
}

fs::path utf8_path(std::string_view utf8) { return fs::path(std::string(utf8)); }
std::string path_utf8(const fs::path& p) { return p.native(); }
unsigned long current_pid() { return static_cast<unsigned long>(::getpid()); }
bool runs_as_root() { return ::geteuid() == 0; }

const SystemFacts& system_facts() {
    static const SystemFacts facts{
        .name = "linux",
        .file_modes = true,
        .folder_read_error = "Is a directory",
        .x11_desktop = true,
    };
    return facts;
}

}  // namespace qorvel::testing
