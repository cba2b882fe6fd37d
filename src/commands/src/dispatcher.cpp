#include "qorvel/commands/dispatcher.h"

#include <chrono>
#include <cstdio>
#include <cstring>

#include "qorvel/commands/args.h"
#include "qorvel/core/log.h"

namespace qorvel::commands {
namespace {

constexpr char kTarget[] = "qorvel::commands";

// Start of the command being dispatched (commands run one at a time on the
// event-loop thread); its time up to the reply goes to the debug log.
struct BodyClock {
    std::string_view name;
    std::chrono::steady_clock::time_point start;
} g_clock;

void log_body_time() {
    if (!log::enabled(log::Level::Debug, kTarget)) return;
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - g_clock.start).count();
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", ms);
    log::emit(log::Level::Debug, kTarget, "command " + std::string(g_clock.name) + " took " + text + " ms",
              {{"ms", ms}});
}

template <size_t N>
bool is(std::string_view name, const char (&lit)[N]) noexcept {
    return std::memcmp(name.data(), lit, N - 1) == 0;
}

// Replies with the value's JSON text, written once; a value that does not
// serialise (invalid UTF-8 in a text) becomes a failure with the writer's text.
void reply_value(fw::ReplySlot& reply, const Json& value) {
    std::string text;
    try {
        text = value.dump();
    } catch (const Json::exception& e) {
        reply.reject(e.what());
        return;
    }
    log_body_time();
    reply.resolve_json(std::move(text));
}

void reply_status(fw::ReplySlot& reply, const Status& s) {
    log_body_time();
    if (s) reply.resolve(nullptr);
    else reply.reject(s.error());
}

template <typename T>
void reply_result(fw::ReplySlot& reply, Result<T>&& r) {
    if (!r) {
        reply.reject(r.error());
        return;
    }
    reply_value(reply, Json(std::move(*r)));
}

void reply_optional_text(fw::ReplySlot& reply, const std::optional<std::string>& v) {
    reply_value(reply, v ? Json(*v) : Json(nullptr));
}

}  // namespace

std::optional<Command> match_command(std::string_view n) noexcept {
    using C = Command;
    switch (n.size()) {
        case 12:
            if (is(n, "window_close")) return C::window_close;
            break;
        case 14:
            if (is(n, "install_update")) return C::install_update;
            break;
        case 15:
            if (is(n, "window_minimize")) return C::window_minimize;
            if (is(n, "get_client_meta")) return C::get_client_meta;
            if (is(n, "get_active_game")) return C::get_active_game;
            break;
        case 17:
            if (is(n, "save_instant_clip")) return C::save_instant_clip;
            break;
        case 19:
            if (is(n, "save_secure_session")) return C::save_secure_session;
            if (is(n, "load_secure_session")) return C::load_secure_session;
            if (is(n, "get_desktop_sources")) return C::get_desktop_sources;
            break;
        case 20:
            if (is(n, "show_os_notification")) return C::show_os_notification;
            if (is(n, "get_launch_deep_link")) return C::get_launch_deep_link;
            if (is(n, "clear_secure_session")) return C::clear_secure_session;
            break;
        case 21:
            if (is(n, "toggle_overlay_window")) return C::toggle_overlay_window;
            if (is(n, "run_path_b_benchmarks")) return C::run_path_b_benchmarks;
            if (is(n, "get_process_tree_perf")) return C::get_process_tree_perf;
            break;
        case 22:
            if (is(n, "window_toggle_maximize")) return C::window_toggle_maximize;
            break;
        case 25:
            if (is(n, "set_overlay_always_on_top")) return C::set_overlay_always_on_top;
            break;
        case 27:
            if (is(n, "register_deep_link_protocol")) return C::register_deep_link_protocol;
            break;
        default:
            break;
    }
    return std::nullopt;
}

bool dispatch(fw::CommandCall& call, CommandBodies& b) {
    auto cmd = match_command(call.name);
    if (!cmd) return false;
    const std::string_view name = call.name;
    const fw::Payload& p = call.payload;
    fw::ReplySlot& reply = call.reply;
    fw::AppHandle& app = call.app;
    g_clock = {name, std::chrono::steady_clock::now()};

    switch (*cmd) {
        case Command::window_minimize: reply_status(reply, b.window_minimize(app)); break;
        case Command::window_toggle_maximize: reply_status(reply, b.window_toggle_maximize(app)); break;
        case Command::window_close: reply_status(reply, b.window_close(app)); break;
        case Command::toggle_overlay_window: {
            auto show = read_optional_flag(p, name, "show");
            if (!show) return reply.reject(show.error()), true;
            reply_result(reply, b.toggle_overlay_window(app, *show));
            break;
        }
        case Command::set_overlay_always_on_top: {
            auto on = read_required_flag(p, name, "alwaysOnTop");
            if (!on) return reply.reject(on.error()), true;
            reply_status(reply, b.set_overlay_always_on_top(app, *on));
            break;
        }
        case Command::show_os_notification: {
            auto title = read_required_text(p, name, "title");
            if (!title) return reply.reject(title.error()), true;
            auto body = read_required_text(p, name, "body");
            if (!body) return reply.reject(body.error()), true;
            reply_status(reply, b.show_os_notification(app, *title, *body));
            break;
        }
        case Command::get_client_meta: reply_value(reply, b.get_client_meta()); break;
        case Command::get_launch_deep_link: reply_optional_text(reply, b.get_launch_deep_link()); break;
        case Command::register_deep_link_protocol: reply_status(reply, b.register_deep_link_protocol()); break;
        case Command::save_instant_clip: reply_result(reply, b.save_instant_clip(app)); break;
        case Command::save_secure_session: {
            auto payload = read_required_text(p, name, "payload");
            if (!payload) return reply.reject(payload.error()), true;
            reply_status(reply, b.save_secure_session(app, *payload));
            break;
        }
        case Command::load_secure_session: {
            auto r = b.load_secure_session(app);
            if (!r) reply.reject(r.error());
            else reply_optional_text(reply, *r);
            break;
        }
        case Command::clear_secure_session: reply_status(reply, b.clear_secure_session(app)); break;
        case Command::install_update: {
            auto url = read_required_text(p, name, "downloadUrl");
            if (!url) return reply.reject(url.error()), true;
            auto sha = read_optional_text(p, name, "expectedSha256");
            if (!sha) return reply.reject(sha.error()), true;
            reply_status(reply, b.install_update(*url, *sha));
            break;
        }
        case Command::get_desktop_sources: reply_value(reply, b.get_desktop_sources()); break;
        case Command::run_path_b_benchmarks: reply_value(reply, b.run_path_b_benchmarks()); break;
        case Command::get_process_tree_perf: reply_result(reply, b.get_process_tree_perf()); break;
        case Command::get_active_game: reply_value(reply, b.get_active_game()); break;
    }
    return true;
}

}  // namespace qorvel::commands
