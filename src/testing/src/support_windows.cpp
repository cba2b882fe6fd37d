/*
 * Windows versions of the test platform hooks, converting between UTF-8 and UTF-16 at each system
 * call. set_env updates both the C runtime's copy and the process block. LocalAppDataOverride
 * records the registry entry at construction, set writes a new string, and the destructor writes
 * back the recorded bytes and type or deletes the entry if there was none. HeldFile keeps a read
 * handle open whose share mode denies other openers delete access and, unless writable, write
 * access.
 */
#include "qorvel/testing/support.h"
#include "qorvel/testing/windows.h"

#include <windows.h>

namespace fs = std::filesystem;

namespace qorvel::testing {

namespace {
std::wstring wide(std::string_view s) {
    if (s.empty()) return {};
    // The first call, with no buffer, returns the number of UTF-16 units needed, and the second
    // call fills them; empty input returns early because a zero length is not accepted by these
    // calls.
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
    // Without a buffer the call returns the size including the terminating null, or 0 if the
    // variable is missing. For "abc" the first call gives 4 and the second gives 3, so resize
    // drops the null.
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
    // A null value deletes the variable from the process block, and the empty value given to
    // _wputenv_s removes it from the C runtime's copy.
    SetEnvironmentVariableW(n.c_str(), value ? v.c_str() : nullptr);
}

namespace {
constexpr wchar_t kShellFolders[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
}  // namespace

LocalAppDataOverride::LocalAppDataOverride() {
    // RRF_NOEXPAND keeps a REG_EXPAND_SZ entry unexpanded, so the exact stored bytes and type can
    // be written back later.
    DWORD size = 0, type = 0;
    // The first call only asks for the size. A missing entry leaves had_ false, so the destructor
    // deletes whatever set wrote.
    if (RegGetValueW(HKEY_CURRENT_USER, kShellFolders, L"Local AppData", RRF_RT_ANY | RRF_NOEXPAND, &type, nullptr,
                     &size) == ERROR_SUCCESS) {
        old_.resize(size);
        RegGetValueW(HKEY_CURRENT_USER, kShellFolders, L"Local AppData", RRF_RT_ANY | RRF_NOEXPAND, &type, old_.data(),
                     &size);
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
    // The size is in bytes and includes the terminating null: a 10-character path is written as 22
    // bytes.
    RegSetKeyValueW(HKEY_CURRENT_USER, kShellFolders, L"Local AppData", REG_SZ, path.c_str(),
                    DWORD((path.size() + 1) * sizeof(wchar_t)));
}

fs::path utf8_path(std::string_view utf8) { return fs::path(wide(utf8)); }
std::string path_utf8(const fs::path& p) { return narrow(p.native()); }
unsigned long current_pid() { return GetCurrentProcessId(); }
bool runs_as_root() { return false; }

const SystemFacts& system_facts() {
    static const SystemFacts facts{
        .name = "windows",
        .file_modes = false,
        .folder_read_error = "Permission denied",
        .x11_desktop = false,
    };
    return facts;
}

HeldFile::HeldFile(const fs::path& p, bool writable) : path_(p) {
    // Other openers may read, and may write only when writable is set; leaving out
    // FILE_SHARE_DELETE keeps the file from being deleted or renamed while the handle is open.
    const DWORD share = FILE_SHARE_READ | (writable ? FILE_SHARE_WRITE : 0);
    HANDLE h = CreateFileW(p.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        why_ = "CreateFileW failed: error " + std::to_string(GetLastError());
        return;
    }
    handle_ = h;
}

HeldFile::~HeldFile() {
    // handle_ is assigned only after CreateFileW succeeds, so only an opened handle is closed.
    if (handle_) CloseHandle(static_cast<HANDLE>(handle_));
}

}  // namespace qorvel::testing
