/*
 * Runs external programs on Linux through posix_spawnp. run_process gives the child /dev/null as
 * stdin and captures stdout and stderr through two close-on-exec pipes, polling both until they
 * close, a deadline passes or a stop flag is set. It then reaps the child and records its exit
 * code. spawn_detached starts a program in a new session, and a detached thread reaps it later.
 * Both reset the child's signal handling, and the Fd, SpawnActions and SpawnAttr wrappers release
 * descriptors and spawn objects on every early return.
 */
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "qorvel/platform/process.h"

// Passing environ explicitly gives the child this process's current environment.
extern char** environ;

namespace qorvel::platform {
namespace {

using Clock = std::chrono::steady_clock;
// This is the longest single wait when a stop flag is given, so a set flag is noticed within about
// 50 ms.
constexpr int kStopPollMs = 50;

// Copying is deleted so each descriptor is closed once. reset closes early and sets fd to -1,
// after which the destructor does nothing.
struct Fd {
    int fd = -1;
    Fd() = default;
    explicit Fd(int f) : fd(f) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }
    void reset() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
};

// argv[0] is the program as given, and the array ends with the null entry that exec requires. The
// pointers borrow the strings, so program and args must outlive the spawn call.
std::vector<char*> make_argv(const std::string& program, const std::vector<std::string>& args) {
    std::vector<char*> argv;
    argv.reserve(args.size() + 2);
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    return argv;
}

class SpawnActions {
public:
    SpawnActions() { posix_spawn_file_actions_init(&a_); }
    ~SpawnActions() { posix_spawn_file_actions_destroy(&a_); }
    posix_spawn_file_actions_t* get() { return &a_; }

private:
    posix_spawn_file_actions_t a_;
};

class SpawnAttr {
public:
    SpawnAttr() { posix_spawnattr_init(&a_); }
    ~SpawnAttr() { posix_spawnattr_destroy(&a_); }
    posix_spawnattr_t* get() { return &a_; }

private:
    posix_spawnattr_t a_;
};

// The child starts with default signal handling and an empty mask, whatever
// the host process set up.
void reset_signals(SpawnAttr& attr) {
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    // These settings act only when the caller also sets POSIX_SPAWN_SETSIGDEF and
    // POSIX_SPAWN_SETSIGMASK.
    posix_spawnattr_setsigdefault(attr.get(), &all);
    posix_spawnattr_setsigmask(attr.get(), &none);
}

}  // namespace

Result<ProcessOutput> run_process(const std::string& program, const std::vector<std::string>& args,
                                  std::optional<std::chrono::milliseconds> timeout, const std::atomic<bool>* stop) {
    int out_p[2], err_p[2];
    // O_CLOEXEC keeps these ends out of any other exec in this process. The copies dup2 places at
    // 1 and 2 in the child do not carry the flag.
    if (pipe2(out_p, O_CLOEXEC) != 0) return err(std::strerror(errno));
    Fd out_r(out_p[0]), out_w(out_p[1]);
    // If this second pipe fails, the first pair is already owned by Fd and is closed on return.
    if (pipe2(err_p, O_CLOEXEC) != 0) return err(std::strerror(errno));
    Fd err_r(err_p[0]), err_w(err_p[1]);

    SpawnActions fa;
    // Reading /dev/null gives a child that reads input end of file instead of a wait.
    posix_spawn_file_actions_addopen(fa.get(), 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(fa.get(), out_w.fd, 1);
    posix_spawn_file_actions_adddup2(fa.get(), err_w.fd, 2);
    SpawnAttr attr;
    reset_signals(attr);
    posix_spawnattr_setflags(attr.get(), POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    auto argv = make_argv(program, args);
    pid_t pid = -1;
    // posix_spawnp searches PATH when program has no slash. rc holds the error number itself, not
    // errno.
    int rc = posix_spawnp(&pid, program.c_str(), fa.get(), attr.get(), argv.data(), environ);
    if (rc != 0) return err(std::strerror(rc));
    // The parent's copies of the write ends must close, or the read ends would never see end of
    // file after the child exits.
    out_w.reset();
    err_w.reset();

    ProcessOutput result;
    // Without a timeout the deadline is time_point::max, so the later deadline checks never trip.
    const auto deadline = timeout ? Clock::now() + *timeout : Clock::time_point::max();
    char buf[65536];
    while (out_r.fd >= 0 || err_r.fd >= 0) {
        pollfd fds[2];
        nfds_t n = 0;
        if (out_r.fd >= 0) fds[n++] = {out_r.fd, POLLIN, 0};
        if (err_r.fd >= 0) fds[n++] = {err_r.fd, POLLIN, 0};
        int wait_ms = -1;
        if (timeout) {
            // The remaining time is recomputed on each round. For example, a 1000 ms timeout after
            // 300 ms gives a 700 ms poll; the cap of 2^30 ms keeps the value within int.
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0) {
                result.timed_out = true;
                break;
            }
            wait_ms = static_cast<int>(std::min<long long>(left, 1 << 30));
        }
        if (stop) {
            if (stop->load()) {
                result.stopped = true;
                break;
            }
            // A wait of -1 (forever) becomes 50 ms, and a longer wait is cut to 50 ms, so the flag
            // is checked again soon.
            wait_ms = wait_ms < 0 ? kStopPollMs : std::min(wait_ms, kStopPollMs);
        }
        int pr = poll(fds, n, wait_ms);
        if (pr < 0) {
            // A signal that interrupts poll only causes a retry. Any other poll error ends the
            // loop with whatever was captured so far.
            if (errno == EINTR) continue;
            break;
        }
        for (nfds_t i = 0; i < n; ++i) {
            // POLLHUP and POLLERR are read as well, so a closed pipe yields a read of 0 and is
            // dropped.
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            // The entry is matched by descriptor number. Once out_r has been reset to -1 it no
            // longer matches, so a later entry still maps to err_r.
            Fd& src = fds[i].fd == out_r.fd ? out_r : err_r;
            std::string& dst = fds[i].fd == out_r.fd ? result.stdout_text : result.stderr_text;
            ssize_t got = read(src.fd, buf, sizeof buf);
            // End of file, or a read error other than EINTR or EAGAIN, closes that stream and
            // leaves it out of the next poll.
            if (got > 0)
                dst.append(buf, static_cast<size_t>(got));
            else if (got == 0 || (errno != EINTR && errno != EAGAIN))
                src.reset();
        }
    }
    int status = 0;
    // With neither a timeout nor a stop flag, this step is skipped and the blocking waitpid below
    // waits for the exit. With either one, the child may have closed its output but kept running,
    // so it is polled and can still be killed.
    if (!result.timed_out && !result.stopped && (timeout || stop)) {
        // Output closed; the program may still be running.
        for (;;) {
            // The child is checked every 2 ms. An exit found here returns at once, with the exit
            // status, or -1 if a signal ended the child.
            pid_t w = waitpid(pid, &status, WNOHANG);
            if (w == pid) {
                result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
                return result;
            }
            // If waitpid fails with anything other than EINTR, the call returns with exit_code
            // left at -1.
            if (w < 0 && errno != EINTR) return result;
            if (Clock::now() >= deadline) {
                result.timed_out = true;
                break;
            }
            if (stop && stop->load()) {
                result.stopped = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    const bool killed = result.timed_out || result.stopped;
    // SIGKILL reaches the child alone, not anything it started. The blocking waitpid then reaps
    // it, so no zombie remains.
    if (killed) kill(pid, SIGKILL);
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A killed child reports -1 even if it exited normally just before the kill.
    result.exit_code = WIFEXITED(status) && !killed ? WEXITSTATUS(status) : -1;
    return result;
}

Status spawn_detached(const std::string& program, const std::vector<std::string>& args) {
    SpawnActions fa;
    posix_spawn_file_actions_addopen(fa.get(), 0, "/dev/null", O_RDONLY, 0);
    SpawnAttr attr;
    reset_signals(attr);
    // POSIX_SPAWN_SETSID gives the child its own session, apart from this process's controlling
    // terminal. Unlike in run_process, stdout and stderr are inherited.
    posix_spawnattr_setflags(attr.get(), POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSID);
    auto argv = make_argv(program, args);
    pid_t pid = -1;
    int rc = posix_spawnp(&pid, program.c_str(), fa.get(), attr.get(), argv.data(), environ);
    if (rc != 0) return err(std::strerror(rc));
    // Reap it whenever it ends so it leaves no zombie behind.
    std::thread([pid] {
        // The thread blocks until the child ends. Because it is detached, the caller has nothing
        // to join.
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return {};
}

// The name is returned unchanged; posix_spawnp then resolves it through PATH unless it contains a
// slash.
std::string system_program(std::string_view relative) { return std::string(relative); }

}  // namespace qorvel::platform
