#pragma once
// Test fixtures that work the same on Linux and Windows.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qorvel::testing {

// A fresh folder under the system's temporary folder, removed with all its
// contents at the end of the scope.
class TempDir {
public:
    explicit TempDir(std::string_view prefix = "qorvel-test");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::filesystem::path& rel) const { return path_ / rel; }

private:
    std::filesystem::path path_;
};

// Sets (or with nullopt removes) an environment variable for the scope and
// puts the old value back at its end. Values are UTF-8; Windows sees them
// through both the C runtime and the system's wide environment.
class ScopedEnv {
public:
    ScopedEnv(std::string name, const std::optional<std::string>& value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

std::optional<std::string> get_env(const std::string& name);
void set_env(const std::string& name, const std::optional<std::string>& value);

// The whole file, or nullopt when it cannot be read.
std::optional<std::string> read_file(const std::filesystem::path& p);
// Creates or replaces the file; false when it cannot be written.
bool write_file(const std::filesystem::path& p, std::string_view bytes);

// The file names of a folder, sorted.
std::vector<std::string> list_names(const std::filesystem::path& dir);

// A path from UTF-8 text, and back (both systems).
std::filesystem::path utf8_path(std::string_view utf8);
std::string path_utf8(const std::filesystem::path& p);

unsigned long current_pid();

// Holds an existing file in place for the scope, as the system can: it cannot
// be removed, renamed or replaced, and with `writable` false not written
// either; it can still be read. Linux: the file bind-mounted onto itself
// (read-only where asked) in a mount namespace of the calling thread, which
// root and non-root (a user namespace) may make; Windows: a handle of this
// process that shares neither deletion nor, where asked, writing. When the
// system refuses, held() is false and why() says so.
class HeldFile {
public:
    HeldFile(const std::filesystem::path& p, bool writable);
    ~HeldFile();
    HeldFile(const HeldFile&) = delete;
    HeldFile& operator=(const HeldFile&) = delete;
    bool held() const { return why_.empty(); }
    const std::string& why() const { return why_; }

private:
    std::filesystem::path path_;
    std::string why_;
    void* handle_ = nullptr;  // Windows
};

// Linux: the effective user is root (which ignores file modes); Windows: false.
bool runs_as_root();

// What the tests expect to differ between the systems, as data: a test asks
// these instead of testing macros.
struct SystemFacts {
    const char* name;               // "linux" or "windows"
    bool file_modes;                // files keep and enforce Unix permission bits
    const char* folder_read_error;  // the C runtime's text for reading a folder as a file
    bool x11_desktop;               // the desktop is an X server named by DISPLAY
};
const SystemFacts& system_facts();

}  // namespace qorvel::testing
