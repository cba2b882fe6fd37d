#include "qorvel/testing/support.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace qorvel::testing {

TempDir::TempDir(std::string_view prefix) {
    std::random_device rd;
    std::mt19937_64 gen((static_cast<unsigned long long>(rd()) << 32) ^ rd() ^ current_pid());
    const fs::path base = fs::temp_directory_path();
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
    std::error_code ec;
    fs::remove_all(path_, ec);
}

#ifdef _WIN32
namespace {
std::wstring wide(std::string_view s) {
    if (s.empty()) return {};
    int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), int(s.size()), nullptr, 0);
    std::wstring w(size_t(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s.data(), int(s.size()), w.data(), n);
    return w;
}
std::string narrow(std::wstring_view w) {
    if (w.empty()) return {};
    int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), int(w.size()), nullptr, 0, nullptr, nullptr);
    std::string s(size_t(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.data(), int(w.size()), s.data(), n, nullptr, nullptr);
    return s;
}
}  // namespace

std::optional<std::string> get_env(const std::string& name) {
    const std::wstring n = wide(name);
    DWORD len = GetEnvironmentVariableW(n.c_str(), nullptr, 0);
    if (len == 0) return std::nullopt;
    std::wstring v(len, L'\0');
    len = GetEnvironmentVariableW(n.c_str(), v.data(), len);
    v.resize(len);
    return narrow(v);
}

void set_env(const std::string& name, const std::optional<std::string>& value) {
    const std::wstring n = wide(name);
    const std::wstring v = value ? wide(*value) : std::wstring();
    // The C runtime's copy (getenv) and the system's block (GetEnvironmentVariable).
    _wputenv_s(n.c_str(), v.c_str());
    SetEnvironmentVariableW(n.c_str(), value ? v.c_str() : nullptr);
}

namespace {
constexpr wchar_t kShellFolders[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
}  // namespace

LocalAppDataOverride::LocalAppDataOverride() {
    DWORD size = 0, type = 0;
    if (RegGetValueW(HKEY_CURRENT_USER, kShellFolders, L"Local AppData", RRF_RT_ANY | RRF_NOEXPAND, &type, nullptr,
                     &size) == ERROR_SUCCESS) {
        old_.resize(size);
        RegGetValueW(HKEY_CURRENT_USER, kShellFolders, L"Local AppData", RRF_RT_ANY | RRF_NOEXPAND, &type,
                     old_.data(), &size);
        type_ = type;
        had_ = true;
    }
}

LocalAppDataOverride::~LocalAppDataOverride() {
    if (had_)
        RegSetKeyValueW(HKEY_CURRENT_USER, kShellFolders, L"Local AppData", type_, old_.data(), DWORD(old_.size()));
    else
        RegDeleteKeyValueW(HKEY_CURRENT_USER, kShellFolders, L"Local AppData");
}

void LocalAppDataOverride::set(const std::wstring& path) {
    RegSetKeyValueW(HKEY_CURRENT_USER, kShellFolders, L"Local AppData", REG_SZ, path.c_str(),
                    DWORD((path.size() + 1) * sizeof(wchar_t)));
}

fs::path utf8_path(std::string_view utf8) { return fs::path(wide(utf8)); }
std::string path_utf8(const fs::path& p) { return narrow(p.native()); }
unsigned long current_pid() { return GetCurrentProcessId(); }
bool runs_as_root() { return false; }
#else
std::optional<std::string> get_env(const std::string& name) {
    const char* v = std::getenv(name.c_str());
    if (!v) return std::nullopt;
    return std::string(v);
}

void set_env(const std::string& name, const std::optional<std::string>& value) {
    if (value) ::setenv(name.c_str(), value->c_str(), 1);
    else ::unsetenv(name.c_str());
}

fs::path utf8_path(std::string_view utf8) { return fs::path(std::string(utf8)); }
std::string path_utf8(const fs::path& p) { return p.native(); }
unsigned long current_pid() { return static_cast<unsigned long>(::getpid()); }
bool runs_as_root() { return ::geteuid() == 0; }
#endif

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
    return bool(out.flush());
}

std::vector<std::string> list_names(const fs::path& dir) {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec)) out.push_back(path_utf8(e.path().filename()));
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace qorvel::testing
