#pragma once
// Our desktop web-view framework over Qt 6: a builder with plug-ins, one
// set-up hook, window-event listeners and one command handler; windows by
// label; the app's asset scheme; the page bridge; events to pages; the tray.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qorvel/core/acl.h"
#include "qorvel/core/assets.h"
#include "qorvel/core/identity.h"
#include "qorvel/core/result.h"
#include "qorvel/framework/app_handle.h"
#include "qorvel/framework/command.h"

namespace qorvel::fw {

class App;

struct Icon {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> rgba;
};

struct WindowEvent {
    enum class Kind { CloseRequested, Destroyed, Focused, Unfocused, Resized, Moved };
    Kind kind;
    void prevent_close() { prevented = true; }
    bool prevented = false;
};

using WindowListener = std::function<void(App& app, std::string_view label, WindowEvent& event)>;
using SetupHook = std::function<Status(App& app)>;

struct TrayEvent {
    enum class Kind { Click, DoubleClick, Enter, Move, Leave };
    enum class Button { Left, Right, Middle };
    enum class State { Up, Down };
    Kind kind = Kind::Click;
    Button button = Button::Left;
    State state = State::Up;
};

struct MenuItem {
    std::string id;
    std::string text;
    bool enabled = true;
    std::string accelerator;  // empty: none
};

struct Menu {
    std::vector<MenuItem> items;
};

Result<MenuItem> make_menu_item(std::string id, std::string text, bool enabled, std::string accelerator = {});
Result<Menu> make_menu(std::vector<MenuItem> items);

class TrayIconBuilder {
public:
    TrayIconBuilder& menu(Menu m) {
        menu_ = std::move(m);
        return *this;
    }
    TrayIconBuilder& tooltip(std::string t) {
        tooltip_ = std::move(t);
        return *this;
    }
    TrayIconBuilder& on_menu_event(std::function<void(App&, std::string_view id)> f) {
        on_menu_ = std::move(f);
        return *this;
    }
    TrayIconBuilder& on_tray_icon_event(std::function<void(App&, const TrayEvent&)> f) {
        on_icon_ = std::move(f);
        return *this;
    }
    TrayIconBuilder& icon(Icon i) {
        icon_ = std::move(i);
        return *this;
    }
    // The tray icon belongs to the application from here on.
    Status build(App& app);

private:
    std::optional<Menu> menu_;
    std::string tooltip_;
    std::function<void(App&, std::string_view)> on_menu_;
    std::function<void(App&, const TrayEvent&)> on_icon_;
    std::optional<Icon> icon_;
};

// A configured window: created at the loop's ready step when `create` is on.
struct ConfiguredWindow {
    WindowDef def;
    bool create = true;
    bool devtools = false;
    // Sets the first size and place from the usable area of the screen it opens on (none: no
    // screen known), before the window is built.
    std::function<void(WindowDef&, const std::optional<Rect>& available)> fit;
};

// A yes/no question put to the user.
struct Prompt {
    std::string title;
    std::string question;
};

struct Config {
    std::string product_name;
    std::string version;
    std::string identifier;
    std::string organization_domain;
    std::string profile_name;  // the persistent web profile's storage name
    std::vector<ConfiguredWindow> windows;
    std::string csp;         // base policy; script-src is extended per page
    std::string dev_url;     // non-empty in development builds only
    std::string app_scheme;  // the scheme and host the embedded assets are served on
    std::string app_host;
    Prompt screen_share_prompt;  // asked before a page shares the whole screen
};

struct Context {
    Config config;
    const assets::Table* assets = nullptr;
    std::optional<Icon> default_icon;
    identity::PackageInfo package;
    acl::CommandAcl acl;
};

class Plugin {
public:
    virtual ~Plugin() = default;
    virtual std::string_view name() const = 0;
    // Called once the application is built, before any window exists.
    virtual Status initialize(App&) { return {}; }
};

// Owns the desktop notification service that commands reach through
// AppHandle::notifier().
class NotificationPlugin : public Plugin {
public:
    using Factory = std::function<std::unique_ptr<Notifier>()>;
    explicit NotificationPlugin(Factory factory) : factory_(std::move(factory)) {}
    std::string_view name() const override { return "notification"; }
    Status initialize(App&) override {
        if (factory_) notifier_ = factory_();
        return {};
    }
    Notifier* notifier() const { return notifier_.get(); }

private:
    Factory factory_;
    std::unique_ptr<Notifier> notifier_;
};

class Builder {
public:
    static Builder default_builder() { return Builder(); }
    Builder& plugin(std::unique_ptr<Plugin> p);
    Builder& setup(SetupHook hook);
    Builder& on_window_event(WindowListener listener);
    Builder& invoke_handler(CommandHandler handler);
    // Consumes the builder. Creates no window yet.
    Result<std::unique_ptr<App>> build(Context context);

private:
    std::vector<std::unique_ptr<Plugin>> plugins_;
    SetupHook setup_;
    std::vector<WindowListener> listeners_;
    CommandHandler handler_;
};

// Ends the process at once with exit code 101 after one line on standard error.
[[noreturn]] void fatal_exit(const std::string& message);

// What a failed build of the application is reported with, before its error.
inline constexpr char kRunFailed[] = "error while running the application: ";

// While set, a fatal message from Qt (no display, no platform plugin) ends the
// process through fatal_exit with kRunFailed and the message on one line,
// instead of aborting.
void set_fatal_messages_fail_build(bool on);

// Routes Qt's own messages into the log, filtered before formatting.
void install_qt_log_bridge();

// Draws without the GPU (Qt Quick's software renderer, no GLX, the engine's
// GPU process off); call before building the application.
void use_software_rendering();

// Hands the process arguments to Qt; call first thing in main.
void set_process_args(int argc, char** argv);

class App : public AppHandle {
public:
    virtual ~App() = default;
    // Runs the event loop; never returns: the process ends with the exit code.
    [[noreturn]] virtual void run() = 0;
    virtual const Context& context() const = 0;
    virtual std::optional<Icon> default_window_icon() const = 0;
    virtual std::vector<std::string> window_labels() const = 0;
    virtual Status unminimize_and_focus(std::string_view label) = 0;
    virtual Plugin* find_plugin(std::string_view name) = 0;
};

}  // namespace qorvel::fw
