#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "qorvel/platform/stop_requests.h"

namespace qorvel::platform {

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};
int g_write_end = -1;

extern "C" void on_stop_signal(int sig) {
    const int saved = errno;
    const unsigned char b = static_cast<unsigned char>(sig);
    // A full pipe already holds a request: this one may be dropped.
    (void)!write(g_write_end, &b, 1);
    errno = saved;
}

class PipeStopRequests final : public StopRequests {
public:
    explicit PipeStopRequests(int read_end) : read_end_(read_end) {}
    int descriptor() const override { return read_end_; }
    std::string take() override {
        std::string first;
        unsigned char buf[64];
        for (;;) {
            const ssize_t n = read(read_end_, buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            if (first.empty()) {
                const char* abbrev = sigabbrev_np(buf[0]);
                first = abbrev ? std::string("SIG") + abbrev : "signal " + std::to_string(buf[0]);
            }
        }
        return first;
    }

private:
    int read_end_;  // open for the rest of the process, as the handlers are
};

}  // namespace

Result<std::unique_ptr<StopRequests>> watch_stop_requests() {
    static std::atomic<bool> taken{false};
    if (taken.exchange(true)) return err("the stop requests are already watched");
    int fds[2];
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
        return err(std::string("no pipe for stop requests: ") + std::strerror(errno));
    g_write_end = fds[1];
    struct sigaction sa {};
    sa.sa_handler = on_stop_signal;
    sigemptyset(&sa.sa_mask);
    // Interrupted calls go on; the handler runs once, then the default ends the process.
    sa.sa_flags = SA_RESTART | SA_RESETHAND;
    for (int sig : kSignals)
        if (sigaction(sig, &sa, nullptr) != 0) return err(std::string("stop requests: ") + std::strerror(errno));
    return std::unique_ptr<StopRequests>(new PipeStopRequests(fds[0]));
}

}  // namespace qorvel::platform
