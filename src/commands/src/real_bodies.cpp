// The bodies of this build: window commands over the application handle,
// the system commands, and the session, update and probe modules.
#include <memory>

#include "qorvel/commands/dispatcher.h"
#include "qorvel/commands/system.h"
#include "qorvel/commands/windows.h"
#include "qorvel/core/clock.h"
#include "qorvel/platform/desktop.h"
#include "qorvel/platform/folders.h"

#if QORVEL_HAVE_SESSION
#include "qorvel/session/session_store.h"
#endif
#if QORVEL_HAVE_UPDATE
#include "qorvel/update/installer.h"
#endif
#if QORVEL_HAVE_CAPTURE
#include "qorvel/capture/probes.h"
#endif

namespace qorvel::commands {
namespace {

// Gives the error that a body returns when its module is left out of this build. The function is
// marked maybe_unused because, when every module is present, no body calls it.
[[maybe_unused]] Error missing_module(const char* what) {
    return err(std::string(what) + " is not available in this build");
}

class RealBodies final : public CommandBodies {
public:
    Status window_minimize(fw::AppHandle& app) override { return commands::window_minimize(app); }
    Status window_toggle_maximize(fw::AppHandle& app) override { return commands::window_toggle_maximize(app); }
    Status window_close(fw::AppHandle& app) override { return commands::window_close(app); }
    Result<bool> toggle_overlay_window(fw::AppHandle& app, std::optional<bool> show) override {
        return commands::toggle_overlay_window(app, show);
    }
    Status set_overlay_always_on_top(fw::AppHandle& app, bool on) override {
        return commands::set_overlay_always_on_top(app, on);
    }
    // The notification is sent at once, and its Status is the reply.
    Status show_os_notification(fw::AppHandle& app, const std::string& title, const std::string& body) override {
        return app.notifier().notify(title, body);
    }
    Json get_client_meta() override { return client_meta(); }
    std::optional<std::string> get_launch_deep_link() override { return launch_deep_link(); }
    // Only a missing executable path fails the command. The registration's own result is
    // discarded, so the reply is success whenever the path is known.
    Status register_deep_link_protocol() override {
        auto exe = platform::executable_path_or_error();
        if (!exe) return err(exe.error());
        (void)platform::register_url_scheme(*exe);  // failures are silent
        return {};
    }
    // A new capture is opened for each clip and released when this body returns.
    Result<Json> save_instant_clip(fw::AppHandle& app) override {
#if QORVEL_HAVE_PLATFORM_CAPTURE
        auto capture = platform::open_screen_capture();
        if (!capture) return err("screen capture is not available");
        ClipEnv env;
        env.capture = capture.get();
        env.notifier = &app.notifier();
        env.folder = clips_dir(platform::videos_dir());
        env.unix_seconds = qorvel::unix_seconds_now;
        return commands::save_instant_clip(env);
#else
        (void)app;
        return missing_module("screen capture");
#endif
    }

    Status save_secure_session(fw::AppHandle&, const std::string& payload) override {
#if QORVEL_HAVE_SESSION
        return session::save_secure_session(payload);
#else
        (void)payload;
        return missing_module("session store");
#endif
    }
    Result<std::optional<std::string>> load_secure_session(fw::AppHandle&) override {
#if QORVEL_HAVE_SESSION
        return session::load_secure_session();
#else
        return missing_module("session store");
#endif
    }
    Status clear_secure_session(fw::AppHandle&) override {
#if QORVEL_HAVE_SESSION
        return session::clear_secure_session();
#else
        return missing_module("session store");
#endif
    }
    // The download runs here with only the address and the expected hash, so no stop flag or quit
    // callback is passed.
    Status install_update(const std::string& url, const std::optional<std::string>& sha) override {
#if QORVEL_HAVE_UPDATE
        return update::install_update(url, sha);
#else
        (void)url;
        (void)sha;
        return missing_module("update installer");
#endif
    }
    // Without the capture module, the list probes answer with an empty array, the active game with
    // null, and the process probe with an error.
    Json get_desktop_sources() override {
#if QORVEL_HAVE_CAPTURE
        return probes::get_desktop_sources();
#else
        return Json::array();
#endif
    }
    Json run_path_b_benchmarks() override {
#if QORVEL_HAVE_CAPTURE
        return probes::run_path_b_benchmarks();
#else
        return Json::array();
#endif
    }
    Result<Json> get_process_tree_perf() override {
#if QORVEL_HAVE_CAPTURE
        return probes::get_process_tree_perf();
#else
        return missing_module("process probe");
#endif
    }
    Json get_active_game() override {
#if QORVEL_HAVE_CAPTURE
        return probes::get_active_game();
#else
        return nullptr;
#endif
    }
};

}  // namespace

// One instance is built on the first call and serves every dispatch after it.
CommandBodies& real_bodies() {
    static RealBodies bodies;
    return bodies;
}

// Returns false when the name matches no command; the call is then not answered here.
bool invoke_handler(fw::CommandCall& call) { return dispatch(call, real_bodies()); }

}  // namespace qorvel::commands
