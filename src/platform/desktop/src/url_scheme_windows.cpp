#include <windows.h>

#include "qorvel/platform/desktop.h"
#include "qorvel/platform/process.h"

namespace qorvel::platform {
namespace {
std::string narrow(const std::wstring& w) {
    if (w.empty()) return {};
    int len = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(len), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), out.data(), len, nullptr, nullptr);
    return out;
}
}  // namespace

Status register_url_scheme(const std::filesystem::path& exe_path) {
    for (const auto& args : reg_exe_runs(narrow(exe_path.native()))) (void)run_process("reg.exe", args);
    return {};
}

}  // namespace qorvel::platform
