#pragma once
// What the framework's bridge and its own commands need of the window system,
// without Qt: the windows by label with their state and their page's
// listeners, the screens, the pointer, the theme and the standard folders.
// The Qt layer implements it; tests implement it with plain data.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qorvel/core/acl.h"
#include "qorvel/framework/app_handle.h"
#include "qorvel/framework/command.h"

namespace qorvel::fw {

struct Monitor {
    std::string name;
    Point position;
    Size size;
    double scale = 1.0;  // physical pixels per logical one
};

// The folders a page can ask for by name; the framework's own numbering of
// them is in the path commands.
enum class Folder {
    music,
    cache,
    config,
    data,
    documents,
    downloads,
    pictures,
    public_share,
    videos,
    temp,
    app_data,
    app_local_data,
    home,
    desktop,
    fonts,
    runtime,
    applications,
};

struct AppFacts {
    std::string name;
    std::string version;
    std::string identifier;
    std::string framework_version;
};

class HostWindow {
public:
    virtual ~HostWindow() = default;

    // The window shows the app's own page (its assets, or the development
    // server), not another site.
    virtual bool shows_app_page() const = 0;

    virtual double scale_factor() const = 0;
    virtual bool maximized() const = 0;
    virtual bool minimized() const = 0;
    virtual bool fullscreen() const = 0;
    virtual bool focused() const = 0;
    virtual bool decorated() const = 0;
    virtual bool resizable() const = 0;
    virtual bool visible() const = 0;
    virtual bool enabled() const = 0;
    virtual bool always_on_top() const = 0;
    virtual std::string title() const = 0;
    virtual Size inner_size() const = 0;
    virtual Size outer_size() const = 0;  // with the frame
    virtual Point inner_position() const = 0;
    virtual Point outer_position() const = 0;
    virtual std::optional<Monitor> monitor() const = 0;

    // A close request, as the system's close button makes it.
    virtual void request_close() = 0;
    // False when the window system refuses to move the window.
    virtual bool start_dragging() = 0;

    // The current page's event listeners, and delivery to those of an event.
    virtual void listen(const std::string& event, int handler) = 0;
    virtual void unlisten(const std::string& event, int handler) = 0;
    virtual void deliver(const std::string& event, const std::string& payload_json) = 0;
};

class FrameworkHost {
public:
    virtual ~FrameworkHost() = default;

    // Window operations by label, events, the notifier.
    virtual AppHandle& app() = 0;
    // The framework commands a page may call.
    virtual const acl::CommandAcl& acl() const = 0;
    // The program's own commands; false for a name it does not know.
    virtual bool handle(CommandCall& call) = 0;
    virtual AppFacts facts() const = 0;

    // The page channel speaks UTF-16: its text as UTF-8, and the bytes of
    // its Base64 text (characters outside the alphabet are skipped).
    virtual std::string utf8(std::u16string_view text) const = 0;
    virtual std::string base64_bytes(std::u16string_view text) const = 0;

    virtual std::vector<std::string> window_labels() const = 0;
    // Null when no window has this label; valid until the call returns.
    virtual HostWindow* window(std::string_view label) = 0;

    virtual std::optional<Monitor> primary_monitor() const = 0;
    virtual std::vector<Monitor> monitors() const = 0;
    virtual std::optional<Monitor> monitor_at(Point logical) const = 0;
    virtual Point cursor() const = 0;  // logical
    virtual bool dark_theme() const = 0;
    // Empty when the system has no such folder.
    virtual std::string folder(Folder f) const = 0;
};

}  // namespace qorvel::fw
