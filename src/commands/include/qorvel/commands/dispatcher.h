#pragma once
// The program's own commands: name matching, argument reading, replies.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "qorvel/core/json.h"
#include "qorvel/core/result.h"
#include "qorvel/framework/command.h"

namespace qorvel::commands {

enum class Command : uint8_t {
    window_minimize,
    window_toggle_maximize,
    window_close,
    toggle_overlay_window,
    set_overlay_always_on_top,
    show_os_notification,
    get_client_meta,
    get_launch_deep_link,
    register_deep_link_protocol,
    save_instant_clip,
    save_secure_session,
    load_secure_session,
    clear_secure_session,
    install_update,
    get_desktop_sources,
    run_path_b_benchmarks,
    get_process_tree_perf,
    get_active_game,
};

// Exact, case-sensitive match of a whole name; no allocation.
std::optional<Command> match_command(std::string_view name) noexcept;

// What each command does once its arguments are read.
class CommandBodies {
public:
    virtual ~CommandBodies() = default;
    virtual Status window_minimize(fw::AppHandle& app) = 0;
    virtual Status window_toggle_maximize(fw::AppHandle& app) = 0;
    virtual Status window_close(fw::AppHandle& app) = 0;
    virtual Result<bool> toggle_overlay_window(fw::AppHandle& app, std::optional<bool> show) = 0;
    virtual Status set_overlay_always_on_top(fw::AppHandle& app, bool always_on_top) = 0;
    virtual Status show_os_notification(fw::AppHandle& app, const std::string& title, const std::string& body) = 0;
    virtual Json get_client_meta() = 0;
    virtual std::optional<std::string> get_launch_deep_link() = 0;
    virtual Status register_deep_link_protocol() = 0;
    virtual Result<Json> save_instant_clip(fw::AppHandle& app) = 0;
    virtual Status save_secure_session(fw::AppHandle& app, const std::string& payload) = 0;
    virtual Result<std::optional<std::string>> load_secure_session(fw::AppHandle& app) = 0;
    virtual Status clear_secure_session(fw::AppHandle& app) = 0;
    virtual Status install_update(const std::string& download_url, const std::optional<std::string>& expected_sha256) = 0;
    virtual Json get_desktop_sources() = 0;
    virtual Json run_path_b_benchmarks() = 0;
    virtual Result<Json> get_process_tree_perf() = 0;
    virtual Json get_active_game() = 0;
};

// The bodies of this build.
CommandBodies& real_bodies();

// Reads the arguments, runs the body and replies. Returns false without
// replying for an unknown name.
bool dispatch(fw::CommandCall& call, CommandBodies& bodies);

// The handler installed on the framework: dispatch() with real_bodies().
bool invoke_handler(fw::CommandCall& call);

}  // namespace qorvel::commands

namespace qorvel {
using commands::invoke_handler;
}
