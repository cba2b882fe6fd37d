#include <windows.h>
#include <shlobj.h>

#include <cstdlib>
#include <string>
#include <system_error>

#include "qorvel/platform/folders.h"

namespace fs = std::filesystem;

namespace qorvel::platform {
namespace {

// UTF-16 text with no unpaired surrogate.
bool valid_utf16(const std::wstring& s) {
    for (size_t i = 0; i < s.size(); ++i) {
        wchar_t c = s[i];
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 1 >= s.size() || s[i + 1] < 0xDC00 || s[i + 1] > 0xDFFF) return false;
            ++i;
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            return false;
        }
    }
    return true;
}

std::optional<std::wstring> env(const wchar_t* name) {
    DWORD n = GetEnvironmentVariableW(name, nullptr, 0);
    if (n == 0) return std::nullopt;
    std::wstring v(n, L'\0');
    n = GetEnvironmentVariableW(name, v.data(), n);
    v.resize(n);
    if (v.empty() || !valid_utf16(v)) return std::nullopt;
    return v;
}

std::string system_text(DWORD code) { return std::system_category().message(static_cast<int>(code)); }

}  // namespace

std::optional<fs::path> local_data_dir() {
    PWSTR raw = nullptr;
    std::optional<fs::path> out;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &raw)) && raw) out = fs::path(raw);
    CoTaskMemFree(raw);
    return out;
}

std::optional<fs::path> app_data_dir() {
    auto base = local_data_dir();
    if (!base) return std::nullopt;
    return *base / L"com.qorvel.desktop";
}

std::optional<fs::path> videos_dir() {
    auto profile = env(L"USERPROFILE");
    if (!profile) return std::nullopt;
    return fs::path(*profile) / L"Videos";
}

std::optional<fs::path> private_temp_dir() {
    wchar_t buf[MAX_PATH + 2];
    DWORD n = GetTempPathW(MAX_PATH + 2, buf);
    if (n == 0 || n > MAX_PATH + 1) return std::nullopt;
    return fs::path(std::wstring(buf, n));
}

Result<fs::path> executable_path_or_error() {
    std::wstring buf(MAX_PATH, L'\0');
    for (;;) {
        DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
        if (n == 0) return err(system_text(GetLastError()));
        if (n < buf.size()) {
            buf.resize(n);
            return fs::path(buf);
        }
        if (buf.size() >= 32768) return err(system_text(ERROR_INSUFFICIENT_BUFFER));
        buf.resize(buf.size() * 2);
    }
}

std::optional<fs::path> executable_path() {
    auto r = executable_path_or_error();
    if (!r) return std::nullopt;
    return *r;
}

}  // namespace qorvel::platform
