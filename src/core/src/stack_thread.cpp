/*
 * Runs fn on a new thread with the requested stack size and blocks until it returns. The Job
 * struct with the name and a pointer to fn lives on the caller's stack; that works only because
 * the caller waits for the thread before returning. Thread-creation failures come back as an error
 * Status with the OS code.
 */
#include "qorvel/core/stack_thread.h"

#include <cstring>

#ifdef _WIN32
#include <process.h>
#include <windows.h>
#else
#include <pthread.h>
#endif

namespace qorvel {

namespace {
struct Job {
    const char* name;
    const std::function<void()>* fn;
};

#ifdef _WIN32
unsigned __stdcall trampoline(void* p) {
    auto* job = static_cast<Job*>(p);
    (*job->fn)();
    return 0;
}
#else
void* trampoline(void* p) {
    auto* job = static_cast<Job*>(p);
#ifdef __linux__
    // On Linux a name longer than that makes the call fail, and the thread then keeps its default
    // name.
    pthread_setname_np(pthread_self(), job->name);  // names are capped at 15 bytes
#endif
    (*job->fn)();
    return nullptr;
}
#endif
}  // namespace

Status run_on_stack_thread(const char* name, size_t stack_bytes, const std::function<void()>& fn) {
    Job job{name, &fn};
#ifdef _WIN32
    uintptr_t h = _beginthreadex(nullptr, static_cast<unsigned>(stack_bytes), trampoline, &job,
                                 STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (h == 0) return err("os error " + std::to_string(GetLastError()));
    WaitForSingleObject(reinterpret_cast<HANDLE>(h), INFINITE);
    CloseHandle(reinterpret_cast<HANDLE>(h));
    return {};
#else
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    int rc = pthread_attr_setstacksize(&attr, stack_bytes);
    pthread_t th;
    // The thread is only created if the stack size was accepted, so both failures reach the same
    // error return.
    if (rc == 0) rc = pthread_create(&th, &attr, trampoline, &job);
    pthread_attr_destroy(&attr);
    if (rc != 0) return err(std::string(std::strerror(rc)) + " (os error " + std::to_string(rc) + ")");
    pthread_join(th, nullptr);
    return {};
#endif
}

}  // namespace qorvel
