/*
 * Runs a function on a new thread with a chosen stack size and name, and blocks until the function
 * returns. The Job and the function live on the caller's stack and stay valid because the caller
 * joins the thread before returning.
 */
#include <pthread.h>

#include <cstring>
#include <string>

#include "qorvel/platform/stack_thread.h"

namespace qorvel::platform {

namespace {
struct Job {
    const char* name;
    const std::function<void()>* fn;
};

void* trampoline(void* p) {
    auto* job = static_cast<Job*>(p);
#ifdef __linux__
    pthread_setname_np(pthread_self(), job->name);  // names are capped at 15 bytes
#endif
    (*job->fn)();
    return nullptr;
}
}  // namespace

Status run_on_stack_thread(const char* name, size_t stack_bytes, const std::function<void()>& fn) {
    Job job{name, &fn};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    int rc = pthread_attr_setstacksize(&attr, stack_bytes);
    pthread_t th;
    if (rc == 0) rc = pthread_create(&th, &attr, trampoline, &job);
    pthread_attr_destroy(&attr);
    // A stack size that pthread rejects, such as one below its minimum, fails here and no thread
    // is started.
    if (rc != 0) return err(std::string(std::strerror(rc)) + " (os error " + std::to_string(rc) + ")");
    pthread_join(th, nullptr);
    return {};
}

}  // namespace qorvel::platform
