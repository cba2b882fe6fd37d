/*
 * Platform-neutral test helpers: a temporary folder that is removed with its contents when its
 * owner goes away, an environment variable set for a scope and restored afterwards, and whole-file
 * reads, writes and sorted folder listings. Environment access, path conversion and the process id
 * come from the per-platform support files, so ScopedEnv and list_names behave the same on each
 * platform.
 */
#include "qorvel/testing/support.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace fs = std::filesystem;

namespace qorvel::testing {

TempDir::TempDir(std::string_view prefix) {
    std::random_device rd;
    // The seed mixes two random_device draws with the process id, so two test processes running at
    // once are less likely to pick the same names.
    std::mt19937_64 gen((static_cast<unsigned long long>(rd()) << 32) ^ rd() ^ current_pid());
    const fs::path base = fs::temp_directory_path();
    // create_directory returns false both when the name is taken and on error, and either way the
    // next name is tried, up to 100 times.
    for (int i = 0; i < 100; ++i) {
        std::ostringstream name;
        name << prefix << '-' << std::hex << gen();
        fs::path candidate = base / name.str();
        std::error_code ec;
        if (fs::create_directory(candidate, ec)) {
            path_ = candidate;
            return;
        }
    }
    throw std::runtime_error("no temporary folder could be created under " + base.string());
}

TempDir::~TempDir() {
    // Errors are swallowed because a destructor must not throw; a folder that cannot be removed is
    // left behind.
    std::error_code ec;
    fs::remove_all(path_, ec);
}

// old_ is read before set_env runs, so the destructor restores the value, or the absence
// (nullopt), seen at construction.
ScopedEnv::ScopedEnv(std::string name, const std::optional<std::string>& value)
    : name_(std::move(name)), old_(get_env(name_)) {
    set_env(name_, value);
}

ScopedEnv::~ScopedEnv() { set_env(name_, old_); }

std::optional<std::string> read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

bool write_file(const fs::path& p, std::string_view bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    // A failed open or write leaves the stream bad, so the flushed stream converts to false for
    // any failure along the way.
    return bool(out.flush());
}

std::vector<std::string> list_names(const fs::path& dir) {
    std::vector<std::string> out;
    // With the error_code overload, a missing or unreadable folder gives an empty list instead of
    // an exception; sorting gives tests a fixed order to compare against.
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec)) out.push_back(path_utf8(e.path().filename()));
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace qorvel::testing
