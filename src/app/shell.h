#pragma once
// The process's main line: start-up order, the context thread, the tray and
// hide-on-close.
#include <cstddef>
#include <functional>

#include "qorvel/core/result.h"
#include "qorvel/framework/qt/framework.h"

namespace qorvel::shell {

inline constexpr size_t kContextStackBytes = 8 * 1024 * 1024;
inline constexpr char kTarget[] = "qorvel_lib";

// The application context from the built-in configuration.
Result<fw::Context> create_context();

// Seams for tests: everything else of start-up stays as in the product.
struct RunOptions {
    std::function<Result<fw::Context>()> create_context = shell::create_context;
    size_t context_stack_bytes = kContextStackBytes;
};

// Never returns: the process ends inside the event loop, or with exit code
// 101 on a fatal start-up error.
[[noreturn]] void run(const RunOptions& options = {});

Status setup_tray(fw::App& app);
// The program's one way to end: the tray's quit and a stop request from
// outside (a signal) both take it, so what waits for the quit (the session
// store's last operations) is never cut off.
void quit(fw::App& app);
void on_tray_menu_event(fw::App& app, std::string_view id);
void on_tray_icon_event(fw::App& app, const fw::TrayEvent& event);
void hide_on_close(fw::App& app, std::string_view label, fw::WindowEvent& event);

}  // namespace qorvel::shell
