/*
 * Windows versions of the process queries. The id comes from the system, and the page size is a
 * fixed 4096. The launch arguments are split from the wide command line by CommandLineToArgvW, and
 * each is converted to UTF-8.
 */
#include <windows.h>
#include <shellapi.h>

#include <cwchar>

#include "qorvel/platform/process.h"

namespace qorvel::platform {
namespace {

std::string narrow(const wchar_t* w, size_t n) {
    if (n == 0) return {};
    // The first call only measures the UTF-8 length in bytes, and the second fills a buffer of
    // exactly that size.
    int len = WideCharToMultiByte(CP_UTF8, 0, w, static_cast<int>(n), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(len), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w, static_cast<int>(n), out.data(), len, nullptr, nullptr);
    return out;  // unpaired surrogates become U+FFFD
}

}  // namespace

uint32_t current_process_id() { return static_cast<uint32_t>(GetCurrentProcessId()); }

uint64_t memory_page_size() { return 4096; }

std::vector<std::string> own_command_line() {
    std::vector<std::string> out;
    int argc = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (!argv) return out;
    for (int i = 0; i < argc; ++i) out.push_back(narrow(argv[i], std::wcslen(argv[i])));
    LocalFree(argv);
    return out;
}

}  // namespace qorvel::platform
