#include <windows.h>

#include <cstdio>
#include <string>

#include "qorvel/platform/files.h"

namespace fs = std::filesystem;

namespace qorvel::platform {

std::string path_utf8(const fs::path& p) {
    const std::wstring& w = p.native();
    if (w.empty()) return {};
    // Unpaired surrogates become U+FFFD.
    const int len = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(len > 0 ? len : 0), '\0');
    if (len > 0) WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), out.data(), len, nullptr, nullptr);
    return out;
}

std::string path_arg(const fs::path& p) { return path_utf8(p); }

std::FILE* open_file(const fs::path& p, const char* mode) {
    std::wstring wide_mode;
    for (const char* c = mode; *c; ++c) wide_mode.push_back(static_cast<wchar_t>(*c));
    return _wfopen(p.c_str(), wide_mode.c_str());
}

// The user's profile folders are private to the user already.
std::FILE* create_private_file(const fs::path& p) { return _wfopen(p.c_str(), L"wbx"); }

int sync_file(std::FILE*) { return 0; }

Status make_user_executable(const fs::path&) { return {}; }

}  // namespace qorvel::platform
