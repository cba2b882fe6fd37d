#pragma once
// Qt-free view of the running application, handed to native commands.
// Windows are addressed by label at every call; nothing keeps a handle.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "qorvel/core/json.h"
#include "qorvel/core/notifier.h"
#include "qorvel/core/result.h"

namespace qorvel::fw {

// Logical pixels; the commands turn them into physical ones.
struct Size {
    int width = 0;
    int height = 0;
};

struct Point {
    int x = 0;
    int y = 0;
};

struct Rect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// Where a window lies on the desktop.
struct WindowPlacement {
    Rect outer;      // with the frame
    Rect available;  // the usable area (less panels and docks) of the screen that holds it
    bool visible = false;
    bool minimized = false;
};

// Definition of a web-view window built by code (the overlay).
struct WindowDef {
    std::string label;
    std::string url;  // app-relative, e.g. "/#/overlay"
    std::string title;
    int width = 800;  // logical inner size
    int height = 600;
    int min_width = 0;
    int min_height = 0;
    bool decorations = true;
    bool transparent = false;
    bool always_on_top = false;
    bool skip_taskbar = false;
    bool shadow = true;
    bool visible = true;
    bool focus = true;
    bool resizable = true;
    bool page_close_destroys = false;  // the page's window.close() destroys the window
    std::optional<Point> position;     // outer top-left before the first show; unset: the system places it
};

// Desktop notification service owned by the notification plug-in.
using Notifier = qorvel::Notifier;

class AppHandle {
public:
    virtual ~AppHandle() = default;

    virtual bool has_window(std::string_view label) const = 0;
    virtual Status show(std::string_view label) = 0;
    virtual Status hide(std::string_view label) = 0;
    virtual Status minimize(std::string_view label) = 0;
    virtual Status unminimize(std::string_view label) = 0;
    virtual Status maximize(std::string_view label) = 0;
    virtual Status unmaximize(std::string_view label) = 0;
    virtual Status set_focus(std::string_view label) = 0;
    virtual Status set_always_on_top(std::string_view label, bool on) = 0;
    virtual Result<bool> is_maximized(std::string_view label) const = 0;
    virtual Result<bool> is_visible(std::string_view label) const = 0;
    virtual Result<WindowPlacement> placement(std::string_view label) const = 0;
    // Posted to the event loop: the window goes away after the caller returns.
    virtual Status destroy_later(std::string_view label) = 0;
    virtual Status create_window(const WindowDef& def) = 0;

    // Event to every web view.
    virtual Status emit(std::string_view event, const Json& payload) = 0;
    virtual void exit(int code) = 0;

    // Answers on the UI thread, without waiting there: use notify_later.
    virtual Notifier& notifier() = 0;

    // Runs fn on the UI thread, from its event loop; callable from any thread.
    // Dropped once the loop has ended.
    virtual void post(std::function<void()> fn) = 0;
    // Runs fn after the event loop has ended, before the process exits, in
    // the order added: for work that must not be cut off (a session save).
    virtual void on_quit(std::function<void()> fn) = 0;

    // A yes/no question in a dialog over the main window, both texts shown as
    // plain text. Returns at once: `answered` runs later on the UI thread, with
    // true only for yes. Nothing waits for the answer meanwhile (no loop of its
    // own), so the windows, the pages and their bridge go on.
    virtual void ask(std::string_view title, std::string_view question, std::function<void(bool)> answered) = 0;
};

}  // namespace qorvel::fw
