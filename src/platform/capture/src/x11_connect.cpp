/*
 * Runs xcb_connect on a detached thread while the caller waits up to `wait` on a condition
 * variable. The shared Attempt, held by both through shared_ptr, outlives whichever side finishes
 * last. Under its mutex, the thread either publishes its connection or, once the caller has set
 * abandoned, closes it itself.
 */
#include "x11_connect.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

namespace qorvel::platform {
namespace {

// One attempt, shared by the waiting caller and the thread that connects.
struct Attempt {
    std::mutex m;
    std::condition_variable done_cv;
    bool done = false;
    bool abandoned = false;  // the caller stopped waiting: the thread closes what it got
    xcb_connection_t* conn = nullptr;
    int screen = 0;
};

std::string wait_text(std::chrono::milliseconds wait) {
    // Whole seconds read as seconds: 60000 ms gives "60 s", 1500 ms gives "1500 ms".
    if (wait.count() % 1000 == 0) return std::to_string(wait.count() / 1000) + " s";
    return std::to_string(wait.count()) + " ms";
}

}  // namespace

Result<XConnection> connect_x11(const char* display, std::chrono::milliseconds wait) {
    auto attempt = std::make_shared<Attempt>();
    // The display name is copied because the detached thread can outlive the caller's pointer.
    auto run = [attempt, name = std::string(display ? display : "")] {
        int screen = 0;
        xcb_connection_t* c = xcb_connect(name.c_str(), &screen);
        std::lock_guard lock(attempt->m);
        if (attempt->abandoned) {
            if (c) xcb_disconnect(c);
            return;
        }
        attempt->conn = c;
        attempt->screen = screen;
        attempt->done = true;
        attempt->done_cv.notify_one();
    };
    try {
        std::thread(std::move(run)).detach();
    } catch (const std::system_error& e) {
        return err(std::string(kXNoServer) + ": " + e.what());
    }

    std::unique_lock lock(attempt->m);
    // The predicate also covers a thread that finished before this wait began.
    if (!attempt->done_cv.wait_for(lock, wait, [&] { return attempt->done; })) {
        attempt->abandoned = true;
        return err("the X server did not answer within " + wait_text(wait));
    }
    // xcb_connect can return a connection in an error state, which still has to be disconnected.
    if (!attempt->conn || xcb_connection_has_error(attempt->conn)) {
        if (attempt->conn) xcb_disconnect(attempt->conn);
        return err(kXNoServer);
    }
    return XConnection{attempt->conn, attempt->screen};
}

}  // namespace qorvel::platform
