/*
 * Windows form of running a function on a new thread with a given stack size and waiting for it.
 * The Job on the caller's stack outlives the thread because the call waits for the thread to end.
 */
#include <process.h>
#include <windows.h>

#include <string>

#include "qorvel/platform/stack_thread.h"

namespace qorvel::platform {

namespace {
struct Job {
    const char* name;
    const std::function<void()>* fn;
};

unsigned __stdcall trampoline(void* p) {
    auto* job = static_cast<Job*>(p);
    (*job->fn)();
    return 0;
}
}  // namespace

Status run_on_stack_thread(const char* name, size_t stack_bytes, const std::function<void()>& fn) {
    Job job{name, &fn};
    // The flag makes the size a reservation of the stack rather than its initial commit.
    uintptr_t h = _beginthreadex(nullptr, static_cast<unsigned>(stack_bytes), trampoline, &job,
                                 STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (h == 0) return err("os error " + std::to_string(GetLastError()));
    WaitForSingleObject(reinterpret_cast<HANDLE>(h), INFINITE);
    CloseHandle(reinterpret_cast<HANDLE>(h));
    return {};
}

}  // namespace qorvel::platform
