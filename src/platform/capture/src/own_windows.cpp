/*
 * Keeps a process-wide set of window handles registered as this program's own, with one mutex
 * guarding it for callers on any thread. Also opens a backend and captures the first listed
 * monitor.
 */
#include "own_windows.h"

#include <mutex>
#include <unordered_set>

namespace qorvel::platform {
namespace {
std::mutex g_mutex;
std::unordered_set<WindowHandle>& own() {
    // A function-local static, built on first use.
    static std::unordered_set<WindowHandle> set;
    return set;
}
}  // namespace

void register_own_window(WindowHandle w) {
    std::lock_guard lock(g_mutex);
    own().insert(w);
}

void unregister_own_window(WindowHandle w) {
    std::lock_guard lock(g_mutex);
    own().erase(w);
}

bool is_registered_own_window(WindowHandle w) {
    std::lock_guard lock(g_mutex);
    return own().count(w) != 0;
}

Result<RgbaImage> capture_first_monitor() {
    auto backend = open_screen_capture();
    auto monitors = backend->list_monitors();
    if (!monitors) return err(monitors.error());
    // An empty monitor list returns this fixed message instead of a backend error.
    if (monitors->empty()) return err("لم يتم العثور على شاشة لالتقاط اللقطة");
    return backend->capture_monitor(monitors->front());
}

}  // namespace qorvel::platform
