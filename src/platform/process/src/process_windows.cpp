#include <windows.h>

#include <system_error>
#include <thread>

#include "qorvel/platform/process.h"

namespace qorvel::platform {
namespace {

constexpr DWORD kCreateNoWindow = 0x08000000;

std::wstring widen(std::string_view s) {
    if (s.empty()) return {};
    int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::wstring w(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
    return w;
}

std::string system_text(DWORD code) { return std::system_category().message(static_cast<int>(code)); }

struct Handle {
    HANDLE h = nullptr;
    Handle() = default;
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() { reset(); }
    void reset() {
        if (h && h != INVALID_HANDLE_VALUE) CloseHandle(h);
        h = nullptr;
    }
};

void drain(HANDLE pipe, std::string* out) {
    char buf[65536];
    DWORD got = 0;
    while (ReadFile(pipe, buf, sizeof buf, &got, nullptr) && got > 0) out->append(buf, got);
}

}  // namespace

Result<ProcessOutput> run_process(const std::string& program, const std::vector<std::string>& args,
                                  std::optional<std::chrono::milliseconds> timeout) {
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    Handle out_r, out_w, err_r, err_w, in_r;
    if (!CreatePipe(&out_r.h, &out_w.h, &sa, 0) || !CreatePipe(&err_r.h, &err_w.h, &sa, 0))
        return err(system_text(GetLastError()));
    SetHandleInformation(out_r.h, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(err_r.h, HANDLE_FLAG_INHERIT, 0);
    in_r.h = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, OPEN_EXISTING, 0, nullptr);

    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = in_r.h;
    si.hStdOutput = out_w.h;
    si.hStdError = err_w.h;
    PROCESS_INFORMATION pi{};
    std::wstring cmd = widen(windows_command_line(program, args));
    if (!CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, TRUE, kCreateNoWindow | CREATE_UNICODE_ENVIRONMENT,
                        nullptr, nullptr, &si, &pi))
        return err(system_text(GetLastError()));
    Handle proc, thread;
    proc.h = pi.hProcess;
    thread.h = pi.hThread;
    out_w.reset();
    err_w.reset();
    in_r.reset();

    ProcessOutput result;
    std::thread err_reader(drain, err_r.h, &result.stderr_text);
    std::thread out_reader(drain, out_r.h, &result.stdout_text);
    DWORD wait_ms = timeout ? static_cast<DWORD>(timeout->count()) : INFINITE;
    if (WaitForSingleObject(proc.h, wait_ms) == WAIT_TIMEOUT) {
        result.timed_out = true;
        TerminateProcess(proc.h, 1);
        WaitForSingleObject(proc.h, INFINITE);
    }
    out_reader.join();
    err_reader.join();
    DWORD code = 0;
    if (!result.timed_out && GetExitCodeProcess(proc.h, &code)) result.exit_code = static_cast<int>(code);
    return result;
}

Status spawn_detached(const std::string& program, const std::vector<std::string>& args) {
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    std::wstring cmd = widen(windows_command_line(program, args));
    if (!CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0,
                        nullptr, nullptr, &si, &pi))
        return err(system_text(GetLastError()));
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return {};
}

}  // namespace qorvel::platform
