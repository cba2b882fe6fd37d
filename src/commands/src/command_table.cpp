// The bodies of the command list, compiled with the modules they call.
#include <array>

#include "command_list.h"
#include "command_table.h"
#include "qorvel/capture/probes.h"
#include "qorvel/commands/system.h"
#include "qorvel/commands/windows.h"
#include "qorvel/core/clock.h"
#include "qorvel/core/log.h"
#include "qorvel/core/serial_queue.h"
#include "qorvel/platform/capture.h"
#include "qorvel/platform/desktop.h"
#include "qorvel/platform/folders.h"
#include "qorvel/session/session_queue.h"
#include "qorvel/session/session_store.h"
#include "qorvel/share/frame_server.h"
#include "qorvel/update/installer.h"
#include "qorvel/update/update_steps.h"

namespace qorvel::commands {

namespace table::bodies {
namespace {

Status register_own_url_scheme() {
    auto exe = platform::executable_path_or_error();
    if (!exe) return err(exe.error());
    (void)platform::register_url_scheme(*exe);  // failures are silent
    return {};
}

// The capture stays open from one clip to the next (commands run on one
// thread): connecting to the display and attaching a shared-memory segment
// took longer than the capture itself. The monitors are listed afresh on
// every clip; a lost connection is opened again.
Result<JsonText> save_clip_of_first_monitor(App& app) {
    static std::unique_ptr<platform::ScreenCapture> kept;
    if (kept && !kept->list_monitors()) kept.reset();
    if (!kept) kept = platform::open_screen_capture();
    if (!kept) return err("screen capture is not available");
    ClipEnv env;
    env.capture = kept.get();
    env.notifier = &app.notifier();
    env.folder = clips_dir(platform::videos_dir());
    env.unix_seconds = qorvel::unix_seconds_now;
    return save_instant_clip(env);
}

Later<Status> notify_later(App& app, const std::string& title, const std::string& body) {
    return {[&app, title, body](std::function<void(Status)> done) {
        app.notifier().notify_later(title, body, std::move(done));
    }};
}

// The session store answers from its worker, in the order asked. A save asked
// before quitting gets this long to finish after the loop has ended; one that
// waits for the key store longer (a prompt nobody answers) is left unwritten.
constexpr auto kSessionQuitWait = std::chrono::seconds(5);

session::SessionQueue& session_queue(App& app) {
    // Lives as long as the process (which ends without destructors).
    static session::SessionQueue* queue = [&app] {
        auto* q = new session::SessionQueue(session::user_session_vault(),
                                            [&app](std::function<void()> fn) { app.post(std::move(fn)); });
        app.on_quit([q] { (void)q->finish(kSessionQuitWait); });
        return q;
    }();
    return *queue;
}

Later<Status> save_session_later(App& app, const std::string& payload) {
    return {[&app, payload](std::function<void(Status)> done) { session_queue(app).save(payload, std::move(done)); }};
}

Later<Result<std::optional<std::string>>> load_session_later(App& app) {
    return {[&app](std::function<void(Result<std::optional<std::string>>)> done) {
        session_queue(app).load(std::move(done));
    }};
}

Later<Status> clear_session_later(App& app) {
    return {[&app](std::function<void(Status)> done) { session_queue(app).clear(std::move(done)); }};
}

// Work that waits on something outside the program runs on a worker; its
// answer comes back on the UI thread. Workers take jobs until the event loop
// has ended (the quit hooks close them), so a job is never refused while a
// page can still be answered.
template <typename R>
Later<R> on_worker(App& app, SerialQueue& queue, std::function<R()> work) {
    return {[&app, &queue, work = std::move(work)](std::function<void(R)> done) {
        (void)queue.push([&app, work, done] {
            auto value = std::make_shared<R>(work());
            app.post([value, done] { done(std::move(*value)); });
        });
    }};
}

// A queue that lives as long as the process (which ends without
// destructors); the quit waits up to `quit_wait` for its jobs, after `on_quit`.
SerialQueue& worker_queue(App& app, std::chrono::milliseconds quit_wait, std::function<void()> on_quit = {}) {
    auto* q = new SerialQueue;
    app.on_quit([q, quit_wait, on_quit = std::move(on_quit)] {
        if (on_quit) on_quit();
        (void)q->close(quit_wait);
    });
    return *q;
}

// The update's download may take up to 120 s: one update at a time (they
// share the installer's file). Quitting ends a download under way, and
// nothing is launched. Once the installer runs, the program ends through its
// own quit, on the UI thread, so the session saves already asked are written.
Later<Status> install_update_later(App& app, const std::string& url, const std::optional<std::string>& sha) {
    static std::atomic<bool> stop{false};
    static SerialQueue& queue = worker_queue(app, std::chrono::seconds(3), [] { stop = true; });
    auto quit = [&app] {
        app.post([&app] {
            log::info("qorvel::commands", "the update's installer runs; quitting");
            app.exit(0);
        });
    };
    return on_worker<Status>(app, queue, [url, sha, quit] { return update::install_update(url, sha, quit, &stop); });
}

// Listing the windows and monitors with their thumbnails, the running game
// (from the window list) and the process tree's figures (PowerShell on
// Windows), and registering the link scheme (external programs): off the UI
// thread, one at a time, so the game's cache is only ever used by one thread.
SerialQueue& desktop_queue(App& app) {
    static SerialQueue& queue = worker_queue(app, std::chrono::seconds(2));
    return queue;
}

Later<Json> desktop_sources_later(App& app) {
    return on_worker<Json>(app, desktop_queue(app), [] { return probes::get_desktop_sources(); });
}

Later<Json> active_game_later(App& app) {
    return on_worker<Json>(app, desktop_queue(app), [] { return probes::get_active_game(); });
}

Later<Result<Json>> process_tree_perf_later(App& app) {
    return on_worker<Result<Json>>(app, desktop_queue(app), [] { return probes::get_process_tree_perf(); });
}

Later<Status> register_own_url_scheme_later(App& app) {
    return on_worker<Status>(app, desktop_queue(app), register_own_url_scheme);
}

// The share asks the user first; the reply waits for the answer, the UI thread does not.
Later<Result<Json>> native_share_later(App& app, const std::string& source, const std::string& profile) {
    return {[&app, source, profile](std::function<void(Result<Json>)> done) {
        share::start_native_share(app, source, profile, std::move(done));
    }};
}

#define QORVEL_COMMAND_BODY(name, keys, R, params, body) \
    R name##_body params { return body; }
QORVEL_COMMANDS(QORVEL_COMMAND_BODY)
#undef QORVEL_COMMAND_BODY

#define QORVEL_COMMAND_ERASED(name, keys, R, params, body) reinterpret_cast<ErasedBody>(&name##_body),
const ErasedBody kBodies[] = {QORVEL_COMMANDS(QORVEL_COMMAND_ERASED)};
#undef QORVEL_COMMAND_ERASED

}  // namespace
}  // namespace table::bodies

bool dispatch(fw::CommandCall& call) {
    const auto cmd = match_command(call.name);
    if (!cmd) return false;
    table::run_entry(static_cast<std::size_t>(*cmd), call, table::bodies::kBodies);
    return true;
}

bool invoke_handler(fw::CommandCall& call) { return dispatch(call); }

}  // namespace qorvel::commands
