#pragma once
// Every native command, one entry each: its name, the keys of its arguments
// in order, the body's return type and parameters, and the body. Adding a
// command is one entry here (and the module function its body calls).
//
// The body's parameter types choose the argument readers (std::string:
// required text, std::optional<std::string>, bool: required flag,
// std::optional<bool>); its return type chooses the reply (Status, Json,
// std::optional<std::string>, Result<T>, or Later<one of those> for a body
// that answers once an OS service has, off the UI thread). The dispatcher
// reads only the names, keys and types: the bodies are compiled where their
// modules are.
#define QORVEL_COMMANDS(X)                                                                                             \
    X(window_minimize, (), Status, (App & app), window_minimize(app))                                                  \
    X(window_toggle_maximize, (), Status, (App & app), window_toggle_maximize(app))                                    \
    X(window_close, (), Status, (App & app), window_close(app))                                                        \
    X(toggle_overlay_window, ("show"), Result<bool>, (App & app, std::optional<bool> show),                            \
      toggle_overlay_window(app, show))                                                                                \
    X(set_overlay_always_on_top, ("alwaysOnTop"), Status, (App & app, bool on), set_overlay_always_on_top(app, on))    \
    X(show_os_notification, ("title", "body"), Later<Status>,                                                          \
      (App & app, const std::string& title, const std::string& body), notify_later(app, title, body))                  \
    X(get_client_meta, (), Json, (App&), client_meta())                                                                \
    X(get_launch_deep_link, (), std::optional<std::string>, (App&), launch_deep_link())                                \
    X(register_deep_link_protocol, (), Later<Status>, (App & app), register_own_url_scheme_later(app))                 \
    X(save_instant_clip, (), Result<JsonText>, (App & app), save_clip_of_first_monitor(app))                           \
    X(save_secure_session, ("payload"), Later<Status>, (App & app, const std::string& payload),                        \
      save_session_later(app, payload))                                                                                \
    X(load_secure_session, (), Later<Result<std::optional<std::string>>>, (App & app), load_session_later(app))        \
    X(clear_secure_session, (), Later<Status>, (App & app), clear_session_later(app))                                  \
    X(install_update, ("downloadUrl", "expectedSha256"), Later<Status>,                                                \
      (App & app, const std::string& url, const std::optional<std::string>& sha), install_update_later(app, url, sha)) \
    X(get_desktop_sources, (), Later<Json>, (App & app), desktop_sources_later(app))                                   \
    X(run_path_b_benchmarks, (), Json, (App&), probes::run_path_b_benchmarks())                                        \
    X(get_process_tree_perf, (), Later<Result<Json>>, (App & app), process_tree_perf_later(app))                       \
    X(get_active_game, (), Later<Json>, (App & app), active_game_later(app))                                           \
    X(start_native_share, ("sourceId", "profile"), Later<Result<Json>>,                                                \
      (App & app, const std::string& source, const std::string& profile), native_share_later(app, source, profile))    \
    X(stop_native_share, (), Status, (App&), share::stop_native_share())
