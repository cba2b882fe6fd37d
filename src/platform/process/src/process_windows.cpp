// Windows: CreateProcessW with the program resolved to a full path first (no
// search of the current or the program's own folder), only the three standard
// handles inherited, and the child in a job object so that a timeout ends the
// whole tree, grandchildren included. Output is read through overlapped
// named pipes, so every wait is bounded by the deadline.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cwchar>

#include "qorvel/platform/process.h"
#include "qorvel/sys/win_text.h"

namespace qorvel::platform {
namespace {

using Clock = std::chrono::steady_clock;

struct Handle {
    HANDLE h = nullptr;
    Handle() = default;
    explicit Handle(HANDLE v) : h(v) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() { reset(); }
    void reset() {
        if (h && h != INVALID_HANDLE_VALUE) CloseHandle(h);
        h = nullptr;
    }
    explicit operator bool() const { return h && h != INVALID_HANDLE_VALUE; }
};

std::string last_error() { return sys::system_message(GetLastError()); }

bool has_dir_part(std::wstring_view p) { return p.find_first_of(L"\\/:") != std::wstring_view::npos; }

bool is_file(const std::wstring& p) {
    const DWORD a = GetFileAttributesW(p.c_str());
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

// The program as a full path: as given when it has a folder part, else the
// first match in a PATH folder (".exe" added when the name has no extension).
Result<std::wstring> resolve_program(const std::string& program) {
    std::wstring name = sys::widen(program);
    if (name.empty()) return err(sys::system_message(ERROR_FILE_NOT_FOUND));
    const size_t base = name.find_last_of(L"\\/:");
    const bool has_ext = name.find(L'.', base == std::wstring::npos ? 0 : base + 1) != std::wstring::npos;
    if (has_dir_part(name)) {
        if (is_file(name)) return name;
        if (!has_ext && is_file(name + L".exe")) return name + L".exe";
        return err(sys::system_message(ERROR_FILE_NOT_FOUND));
    }
    DWORD n = GetEnvironmentVariableW(L"PATH", nullptr, 0);
    std::wstring path(n, L'\0');
    if (n) path.resize(GetEnvironmentVariableW(L"PATH", path.data(), n));
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find(L';', start);
        if (end == std::wstring::npos) end = path.size();
        std::wstring dir = path.substr(start, end - start);
        start = end + 1;
        if (dir.size() >= 2 && dir.front() == L'"' && dir.back() == L'"') dir = dir.substr(1, dir.size() - 2);
        if (dir.empty() || !has_dir_part(dir)) continue;  // relative entries would mean the current folder
        if (dir.back() != L'\\' && dir.back() != L'/') dir += L'\\';
        if (is_file(dir + name)) return dir + name;
        if (!has_ext && is_file(dir + name + L".exe")) return dir + name + L".exe";
    }
    return err(sys::system_message(ERROR_FILE_NOT_FOUND));
}

// A pipe whose read end (ours) is overlapped and not inheritable, and whose
// write end is inheritable for the child.
bool make_pipe(Handle& read, Handle& write) {
    static std::atomic<unsigned> counter{0};
    wchar_t name[96];
    std::swprintf(name, 96, L"\\\\.\\pipe\\qorvel-%lu-%u-%llu", GetCurrentProcessId(), counter++,
                  static_cast<unsigned long long>(GetTickCount64()));
    read.h = CreateNamedPipeW(name, PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                              PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 0,
                              1 << 16, 0, nullptr);
    if (!read) return false;
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    write.h = CreateFileW(name, GENERIC_WRITE, 0, &sa, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    return bool(write);
}

struct Reader {
    Handle pipe;
    Handle event;
    OVERLAPPED ov{};
    char buf[1 << 16];
    std::string* out = nullptr;
    bool pending = false;
    bool open = true;

    // Reads what is there now and leaves one read pending (or the pipe closed).
    void pump() {
        while (open && !pending) {
            DWORD got = 0;
            ZeroMemory(&ov, sizeof ov);
            ov.hEvent = event.h;
            if (ReadFile(pipe.h, buf, sizeof buf, &got, &ov)) {
                out->append(buf, got);
            } else if (GetLastError() == ERROR_IO_PENDING) {
                pending = true;
            } else {
                open = false;  // broken pipe: every writer has gone
            }
        }
    }
    // The pending read completed (its event is set).
    void complete() {
        DWORD got = 0;
        pending = false;
        if (GetOverlappedResult(pipe.h, &ov, &got, FALSE))
            out->append(buf, got);
        else if (GetLastError() != ERROR_MORE_DATA)
            open = false;
        else
            out->append(buf, got);
    }
    void cancel() {
        if (pending) {
            DWORD got = 0;
            CancelIoEx(pipe.h, &ov);
            GetOverlappedResult(pipe.h, &ov, &got, TRUE);
            pending = false;
        }
        open = false;
    }
};

// Only these handles reach the child, whatever else is inheritable in this
// process.
class HandleList {
public:
    explicit HandleList(std::initializer_list<HANDLE> handles) : handles_(handles) {
        SIZE_T size = 0;
        InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        storage_.resize(size);
        list_ = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
        ok_ = InitializeProcThreadAttributeList(list_, 1, 0, &size) &&
              UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_.data(),
                                        handles_.size() * sizeof(HANDLE), nullptr, nullptr);
    }
    ~HandleList() {
        if (ok_) DeleteProcThreadAttributeList(list_);
    }
    HandleList(const HandleList&) = delete;
    HandleList& operator=(const HandleList&) = delete;
    bool ok() const { return ok_; }
    LPPROC_THREAD_ATTRIBUTE_LIST get() const { return list_; }

private:
    std::vector<HANDLE> handles_;
    std::vector<char> storage_;
    LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
    bool ok_ = false;
};

constexpr DWORD kStopPollMs = 50;

DWORD ms_until(Clock::time_point deadline) {
    if (deadline == Clock::time_point::max()) return INFINITE;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return 0;
    return static_cast<DWORD>(std::min<long long>(left, 0x7FFFFFFF));
}

}  // namespace

Result<ProcessOutput> run_process(const std::string& program, const std::vector<std::string>& args,
                                  std::optional<std::chrono::milliseconds> timeout, const std::atomic<bool>* stop) {
    auto exe = resolve_program(program);
    if (!exe) return err(exe.error());

    Reader out, errs;
    Handle out_w, err_w;
    if (!make_pipe(out.pipe, out_w) || !make_pipe(errs.pipe, err_w)) return err(last_error());
    out.event.h = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    errs.event.h = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!out.event || !errs.event) return err(last_error());
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    Handle in_r(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, OPEN_EXISTING, 0, nullptr));
    if (!in_r) return err(last_error());

    HandleList inherit{in_r.h, out_w.h, err_w.h};
    if (!inherit.ok()) return err(last_error());
    STARTUPINFOEXW si{};
    si.StartupInfo.cb = sizeof si;
    si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    si.StartupInfo.hStdInput = in_r.h;
    si.StartupInfo.hStdOutput = out_w.h;
    si.StartupInfo.hStdError = err_w.h;
    si.lpAttributeList = inherit.get();

    // The child and whatever it starts, so that a timeout ends them all. What
    // is still running after a normal end is left alone, as on Linux.
    Handle job(CreateJobObjectW(nullptr, nullptr));

    PROCESS_INFORMATION pi{};
    std::wstring cmd = sys::widen(windows_command_line(program, args));
    const DWORD flags = CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT | EXTENDED_STARTUPINFO_PRESENT | CREATE_SUSPENDED;
    if (!CreateProcessW(exe->c_str(), cmd.data(), nullptr, nullptr, TRUE, flags, nullptr, nullptr, &si.StartupInfo,
                        &pi))
        return err(last_error());
    Handle proc(pi.hProcess), thread(pi.hThread);
    // Without a job (the system refused one) a timeout still ends the child.
    if (job && !AssignProcessToJobObject(job.h, proc.h)) job.reset();
    ResumeThread(thread.h);
    out_w.reset();
    err_w.reset();
    in_r.reset();

    ProcessOutput result;
    out.out = &result.stdout_text;
    errs.out = &result.stderr_text;
    const auto deadline = timeout ? Clock::now() + *timeout : Clock::time_point::max();
    bool exited = false;
    for (;;) {
        out.pump();
        errs.pump();
        if (exited && !out.open && !errs.open) break;
        HANDLE waits[3];
        Reader* owners[3] = {};
        DWORD n = 0;
        if (!exited) waits[n++] = proc.h;
        for (Reader* r : {&out, &errs})
            if (r->pending) {
                owners[n] = r;
                waits[n++] = r->event.h;
            }
        if (stop && stop->load()) {
            result.stopped = true;
            break;
        }
        DWORD wait_ms = ms_until(deadline);
        if (stop) wait_ms = std::min<DWORD>(wait_ms, kStopPollMs);
        const DWORD w = WaitForMultipleObjects(n, waits, FALSE, wait_ms);
        if (w == WAIT_TIMEOUT) {
            if (Clock::now() < deadline) continue;  // only a look at `stop`
            result.timed_out = true;
            break;
        }
        if (w >= WAIT_OBJECT_0 + n) break;  // WAIT_FAILED: give up on the output
        const DWORD i = w - WAIT_OBJECT_0;
        if (owners[i])
            owners[i]->complete();
        else
            exited = true;
    }
    if (result.timed_out || result.stopped || !exited) {
        if (job)
            TerminateJobObject(job.h, 1);
        else
            TerminateProcess(proc.h, 1);
        WaitForSingleObject(proc.h, 5000);
    }
    out.cancel();
    errs.cancel();
    DWORD code = 0;
    if (!result.timed_out && !result.stopped && exited && GetExitCodeProcess(proc.h, &code))
        result.exit_code = static_cast<int>(code);
    return result;
}

Status spawn_detached(const std::string& program, const std::vector<std::string>& args) {
    auto exe = resolve_program(program);
    if (!exe) return err(exe.error());
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    std::wstring cmd = sys::widen(windows_command_line(program, args));
    if (!CreateProcessW(exe->c_str(), cmd.data(), nullptr, nullptr, FALSE, CREATE_UNICODE_ENVIRONMENT, nullptr, nullptr,
                        &si, &pi))
        return err(last_error());
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return {};
}

std::string system_program(std::string_view relative) {
    wchar_t dir[MAX_PATH + 1];
    const UINT n = GetSystemDirectoryW(dir, MAX_PATH + 1);
    if (n == 0 || n > MAX_PATH) return std::string(relative);
    return sys::narrow(std::wstring(dir, n)) + "\\" + std::string(relative);
}

}  // namespace qorvel::platform
