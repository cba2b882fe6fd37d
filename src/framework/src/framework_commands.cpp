// Bodies of the framework's own commands, one entry each.
#include "qorvel/framework/framework_commands.h"

#include <filesystem>
#include <utility>

#include "qorvel/core/limits.h"

namespace qorvel::fw {

namespace {

using Call = FrameworkCall;

// Builds the error for a name that neither the table nor the window branch answers, in the page's
// "plugin:module|command" form: module "window" and command "set_size" give
// "plugin:window|set_size is not supported on this platform".
Error unsupported(std::string_view module, std::string_view command) {
    return Error{"plugin:" + std::string(module) + "|" + std::string(command) + " is not supported on this platform"};
}

// Turns a host Status into a command result: a failed status passes its error text on, and a good
// one answers JSON null, which every action-style command returns to the page.
Result<Json> done(const Status& s) {
    if (!s) return err(s.error());
    return Json(nullptr);
}

// An absent key and a value of any other JSON type give the same error, so {"event": 1} fails as
// "missing string argument event".
Result<std::string> str_arg(const Json& args, const char* key) {
    auto it = args.find(key);
    if (it == args.end() || !it->is_string()) return err(std::string("missing string argument ") + key);
    return it->get<std::string>();
}

// Multiplies both dimensions and truncates toward zero with the int cast, so 1280x720 at factor
// 1.5 gives 1920x1080, and a width of 801 gives 1201 rather than 1202.
Json scaled(Size s, double f) {
    return {{"width", static_cast<int>(s.width * f)}, {"height", static_cast<int>(s.height * f)}};
}

// Points are scaled and truncated toward zero in the same way, so x = -3 at factor 1.5 gives -4,
// not -5.
Json scaled(Point p, double f) { return {{"x", static_cast<int>(p.x * f)}, {"y", static_cast<int>(p.y * f)}}; }

// An absent monitor becomes JSON null rather than an error. Size and position are scaled by the
// monitor's own factor, never by that of a window.
Json monitor_json(const std::optional<Monitor>& m) {
    if (!m) return nullptr;
    Json j;
    j["name"] = m->name;
    j["size"] = scaled(m->size, m->scale);
    j["position"] = scaled(m->position, m->scale);
    j["scaleFactor"] = m->scale;
    return j;
}

// ---- event

Result<Json> event_listen(Call& c) {
    // Registers on the calling window, because immediate commands run before any "label" is
    // resolved. The handler must be a JSON integer (the string "1" is refused), and the same
    // number is returned as the result.
    auto ev = str_arg(c.args, "event");
    if (!ev) return err(ev.error());
    auto h = c.args.find("handler");
    if (h == c.args.end() || !h->is_number_integer()) return err("missing handler id");
    HostWindow* w = c.host.window(c.caller);
    if (!w) return err("window not found: " + limits::shorten(c.caller));
    w->listen(*ev, h->get<int>());
    return Json(h->get<int>());
}

Result<Json> event_unlisten(Call& c) {
    auto ev = str_arg(c.args, "event");
    if (!ev) return err(ev.error());
    // The number is read from "eventId", not from "handler" as listen reads it, so passing
    // "handler" here fails with "missing eventId".
    auto h = c.args.find("eventId");
    if (h == c.args.end() || !h->is_number_integer()) return err("missing eventId");
    HostWindow* w = c.host.window(c.caller);
    if (!w) return err("window not found: " + limits::shorten(c.caller));
    w->unlisten(*ev, h->get<int>());
    return Json(nullptr);
}

// A call without "payload" gives its listeners null rather than failing.
Json payload_of(const Json& args) { return args.contains("payload") ? args.at("payload") : Json(nullptr); }

Result<Json> event_emit(Call& c) {
    auto ev = str_arg(c.args, "event");
    if (!ev) return err(ev.error());
    // The event-name check and the routing to windows happen in emit_event; its status becomes the
    // reply, so an empty event name comes back as an error.
    return done(emit_event(c.host, *ev, payload_of(c.args)));
}

Result<Json> event_emit_to(Call& c) {
    auto ev = str_arg(c.args, "event");
    if (!ev) return err(ev.error());
    auto t = c.args.find("target");
    std::string target;
    // The target is either a bare label string or an object whose "label" is a string; any other
    // shape, such as an object that holds only "name", is refused before anything is emitted.
    if (t != c.args.end() && t->is_string())
        target = t->get<std::string>();
    else if (t != c.args.end() && t->is_object() && t->contains("label") && t->at("label").is_string())
        target = t->at("label").get<std::string>();
    else
        return err("missing target");
    return done(emit_event_to(c.host, target, *ev, payload_of(c.args)));
}

// ---- window and webview

Result<Json> all_windows(Call& c) { return Json(c.host.window_labels()); }

// Lists one entry per window, using the window's label both as the entry's label and as its
// windowLabel.
Result<Json> all_webviews(Call& c) {
    Json out = Json::array();
    for (const auto& l : c.host.window_labels()) out.push_back({{"label", l}, {"windowLabel", l}});
    return out;
}

// The current state is read from the resolved window, but the change goes through the app handle
// by target label, so the reply is whatever that operation reports.
Result<Json> toggle_maximize(Call& c, HostWindow& w) {
    return done(w.maximized() ? c.host.app().unmaximize(c.target) : c.host.app().maximize(c.target));
}

Result<Json> set_always_on_top(Call& c, HostWindow&) {
    auto v = c.args.find("value");
    // Only a JSON boolean is accepted; 1 or "true" fail. The window parameter goes unused because
    // the dispatcher has already checked that the target exists.
    if (v == c.args.end() || !v->is_boolean()) return err("missing boolean argument value");
    return done(c.host.app().set_always_on_top(c.target, v->get<bool>()));
}

Result<Json> monitor_from_point(Call& c, HostWindow&) {
    auto x = c.args.find("x"), y = c.args.find("y");
    // Any JSON number is accepted but read as int, so a fractional coordinate is cut. A point that
    // lies on no monitor answers null.
    if (x == c.args.end() || y == c.args.end() || !x->is_number() || !y->is_number()) return err("missing x or y");
    return monitor_json(c.host.monitor_at(Point{x->get<int>(), y->get<int>()}));
}

Result<Json> available_monitors(Call& c, HostWindow&) {
    Json out = Json::array();
    for (const auto& m : c.host.monitors()) out.push_back(monitor_json(m));
    return out;
}

// ---- app

Result<Json> app_name(Call& c) { return Json(c.host.facts().name); }
Result<Json> app_version(Call& c) { return Json(c.host.facts().version); }
Result<Json> app_identifier(Call& c) { return Json(c.host.facts().identifier); }
Result<Json> app_framework_version(Call& c) { return Json(c.host.facts().framework_version); }

// ---- path

Result<Json> path_of_one(Call& c, std::string_view command) {
    // Serves the five single-path commands by name. A name that matches none of the tests falls
    // through to normalization, so "normalize" is the last branch rather than an explicit check.
    auto p = str_arg(c.args, "path");
    if (!p) return err(p.error());
    std::filesystem::path path(*p);
    if (command == "basename") return Json(path.filename().string());
    if (command == "dirname") return Json(path.parent_path().string());
    // Answers the extension without its dot, so "a/b.tar.gz" gives "gz". A path with no extension,
    // such as "notes" or a dotfile like ".profile" (which std::filesystem treats as all stem), is
    // an error rather than an empty string.
    if (command == "extname") {
        auto e = path.extension().string();
        if (e.empty()) return err("path has no extension");
        return Json(e.substr(1));
    }
    if (command == "is_absolute") return Json(path.is_absolute());
    return Json(path.lexically_normal().string());
}

// Joins the parts with std::filesystem's /=, so an absolute part discards the ones before it:
// ["a", "/b", "c"] gives "/b/c". A single non-string element rejects the whole call, and resolve
// then anchors the result at the current directory before normalizing.
Result<Json> path_of_parts(Call& c, bool absolute) {
    auto it = c.args.find("paths");
    if (it == c.args.end() || !it->is_array()) return err("missing array argument paths");
    std::filesystem::path out;
    for (const auto& part : *it) {
        if (!part.is_string()) return err("paths must be strings");
        out /= part.get<std::string>();
    }
    if (absolute) out = std::filesystem::absolute(out);
    return Json(out.lexically_normal().string());
}

// The page interface's numbering of its base directories.
constexpr std::pair<int, Folder> kFolders[] = {
    {1, Folder::music},
    {2, Folder::cache},
    {3, Folder::config},
    {4, Folder::data},
    {5, Folder::data},
    {6, Folder::documents},
    {7, Folder::downloads},
    {8, Folder::pictures},
    {9, Folder::public_share},
    {10, Folder::videos},
    {12, Folder::temp},
    {14, Folder::app_data},
    {15, Folder::app_local_data},
    {16, Folder::cache},
    {17, Folder::home},
    {18, Folder::desktop},
    {20, Folder::fonts},
    {21, Folder::home},
    {22, Folder::runtime},
    {23, Folder::applications},
};

// Looks the page's directory number up in kFolders, where the first matching entry wins. A number
// that is not listed (11 or 13, for example) and a folder that the host reports as empty both
// answer "unknown path". An optional "path" string is appended before the result is normalized.
Result<Json> resolve_directory(Call& c) {
    auto it = c.args.find("directory");
    if (it == c.args.end() || !it->is_number_integer()) return err("missing argument directory");
    const int d = it->get<int>();
    for (const auto& [n, folder] : kFolders) {
        if (n != d) continue;
        const std::string base = c.host.folder(folder);
        if (base.empty()) return err("unknown path");
        std::filesystem::path out(base);
        if (auto p = c.args.find("path"); p != c.args.end() && p->is_string()) out /= p->get<std::string>();
        return Json(out.lexically_normal().string());
    }
    return err("unknown path");
}

// ---- notification

// Answered when the notification service has, off the UI thread.
void notify(Call& c) {
    // Options come from an "options" object when one is present and from the top-level arguments
    // otherwise. A missing or non-string title or body becomes an empty string rather than an
    // error.
    const Json& opts = c.args.contains("options") && c.args.at("options").is_object() ? c.args.at("options") : c.args;
    auto text = [&opts](const char* key) {
        auto it = opts.find(key);
        return it != opts.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    // The reply function is copied into the callback so it can still answer after notify returns.
    // When the notifier reports, the page gets JSON null or the error text as a JSON string.
    c.host.app().notifier().notify_later(text("title"), text("body"), [reply = c.reply](Status s) {
        if (s)
            reply(true, "null");
        else
            reply(false, json_text(Json(s.error())));
    });
}

// ---- the table

constexpr FrameworkCommand now(std::string_view m, std::string_view c, Result<Json> (*fn)(Call&)) {
    // Each helper fills exactly one of the entry's three function slots, and run_framework_command
    // tells immediate, window-bound and deferred commands apart by which slot is set.
    return {m, c, fn, nullptr, nullptr};
}
constexpr FrameworkCommand on(std::string_view m, std::string_view c, Result<Json> (*fn)(Call&, HostWindow&)) {
    return {m, c, nullptr, fn, nullptr};
}
constexpr FrameworkCommand later(std::string_view m, std::string_view c, void (*fn)(Call&)) {
    return {m, c, nullptr, nullptr, fn};
}

using W = HostWindow;

// Each granted command that has a body here; the window ones act on the
// window the call names (its "label"), else on the caller.
constexpr FrameworkCommand kCommands[] = {
    now("event", "listen", event_listen), now("event", "unlisten", event_unlisten), now("event", "emit", event_emit),
    now("event", "emit_to", event_emit_to),

    now("window", "get_all_windows", all_windows),
    on("window", "minimize", [](Call& c, W&) { return done(c.host.app().minimize(c.target)); }),
    on("window", "maximize", [](Call& c, W&) { return done(c.host.app().maximize(c.target)); }),
    on("window", "unmaximize", [](Call& c, W&) { return done(c.host.app().unmaximize(c.target)); }),
    on("window", "toggle_maximize", toggle_maximize),
    // The page's drag region asks it on a double click: a window of fixed
    // size stays as it is.
    on("window", "internal_toggle_maximize",
       [](Call& c, W& w) -> Result<Json> { return w.resizable() ? toggle_maximize(c, w) : Json(nullptr); }),
    on("window", "close",
       [](Call&, W& w) -> Result<Json> {
           // This only asks the window to close, so the reply is null whether or not the window
           // actually goes.
           w.request_close();
           return Json(nullptr);
       }),
    on("window", "hide", [](Call& c, W&) { return done(c.host.app().hide(c.target)); }),
    on("window", "show", [](Call& c, W&) { return done(c.host.app().show(c.target)); }),
    on("window", "set_focus", [](Call& c, W&) { return done(c.host.app().set_focus(c.target)); }),
    on("window", "set_always_on_top", set_always_on_top),
    on("window", "start_dragging",
       [](Call&, W& w) -> Result<Json> {
           if (!w.start_dragging()) return err("the window system refused to move the window");
           return Json(nullptr);
       }),
    on("window", "is_maximized", [](Call&, W& w) -> Result<Json> { return Json(w.maximized()); }),
    on("window", "is_minimized", [](Call&, W& w) -> Result<Json> { return Json(w.minimized()); }),
    on("window", "is_fullscreen", [](Call&, W& w) -> Result<Json> { return Json(w.fullscreen()); }),
    on("window", "is_focused", [](Call&, W& w) -> Result<Json> { return Json(w.focused()); }),
    on("window", "is_decorated", [](Call&, W& w) -> Result<Json> { return Json(w.decorated()); }),
    on("window", "is_resizable", [](Call&, W& w) -> Result<Json> { return Json(w.resizable()); }),
    on("window", "is_maximizable", [](Call&, W&) -> Result<Json> { return Json(true); }),
    on("window", "is_minimizable", [](Call&, W&) -> Result<Json> { return Json(true); }),
    on("window", "is_closable", [](Call&, W&) -> Result<Json> { return Json(true); }),
    on("window", "is_visible", [](Call&, W& w) -> Result<Json> { return Json(w.visible()); }),
    on("window", "is_enabled", [](Call&, W& w) -> Result<Json> { return Json(w.enabled()); }),
    on("window", "is_always_on_top", [](Call&, W& w) -> Result<Json> { return Json(w.always_on_top()); }),
    on("window", "title", [](Call&, W& w) -> Result<Json> { return Json(w.title()); }),
    on("window", "scale_factor", [](Call&, W& w) -> Result<Json> { return Json(w.scale_factor()); }),
    on("window", "inner_size", [](Call&, W& w) -> Result<Json> { return scaled(w.inner_size(), w.scale_factor()); }),
    on("window", "outer_size", [](Call&, W& w) -> Result<Json> { return scaled(w.outer_size(), w.scale_factor()); }),
    on("window", "inner_position",
       [](Call&, W& w) -> Result<Json> { return scaled(w.inner_position(), w.scale_factor()); }),
    on("window", "outer_position",
       [](Call&, W& w) -> Result<Json> { return scaled(w.outer_position(), w.scale_factor()); }),
    on("window", "current_monitor", [](Call&, W& w) -> Result<Json> { return monitor_json(w.monitor()); }),
    on("window", "primary_monitor", [](Call& c, W&) -> Result<Json> { return monitor_json(c.host.primary_monitor()); }),
    on("window", "available_monitors", available_monitors), on("window", "monitor_from_point", monitor_from_point),
    on("window", "cursor_position",
       [](Call& c, W& w) -> Result<Json> { return scaled(c.host.cursor(), w.scale_factor()); }),
    on("window", "theme", [](Call& c, W&) -> Result<Json> { return Json(c.host.dark_theme() ? "dark" : "light"); }),

    now("webview", "get_all_webviews", all_webviews),
    now("webview", "internal_toggle_devtools", [](Call&) -> Result<Json> { return Json(nullptr); }),  // tools are off
    on("webview", "webview_size", [](Call&, W& w) -> Result<Json> { return scaled(w.inner_size(), w.scale_factor()); }),
    on("webview", "webview_position",
       [](Call&, W& w) -> Result<Json> { return scaled(w.inner_position(), w.scale_factor()); }),

    now("app", "name", app_name), now("app", "version", app_version), now("app", "identifier", app_identifier),
    now("app", "framework_version", app_framework_version),
    now("app", "bundle_type", [](Call&) -> Result<Json> { return Json(nullptr); }),
    now("app", "supports_multiple_windows", [](Call&) -> Result<Json> { return Json(true); }),

    now("path", "basename", [](Call& c) { return path_of_one(c, "basename"); }),
    now("path", "dirname", [](Call& c) { return path_of_one(c, "dirname"); }),
    now("path", "extname", [](Call& c) { return path_of_one(c, "extname"); }),
    now("path", "is_absolute", [](Call& c) { return path_of_one(c, "is_absolute"); }),
    now("path", "normalize", [](Call& c) { return path_of_one(c, "normalize"); }),
    now("path", "join", [](Call& c) { return path_of_parts(c, false); }),
    now("path", "resolve", [](Call& c) { return path_of_parts(c, true); }),
    now("path", "resolve_directory", resolve_directory),

    later("notification", "notify", notify), later("notification", "show", notify),
    now("notification", "is_permission_granted", [](Call&) -> Result<Json> { return Json(true); }),
    now("notification", "request_permission", [](Call&) -> Result<Json> { return Json("granted"); }),
    now("notification", "permission_state", [](Call&) -> Result<Json> { return Json("granted"); }),
    now("notification", "check_permissions",
        [](Call&) -> Result<Json> {
            return Json({{"display", "granted"}});
        }),
    // Menu, tray, image and resource objects are not offered to pages here.
};

// An error's text is wrapped as a JSON string, so the page parses success and failure replies in
// the same way.
void reply_result(const Call& c, const Result<Json>& r) {
    if (r)
        c.reply(true, json_text(*r));
    else
        c.reply(false, json_text(Json(r.error())));
}

}  // namespace

// The table is a namespace-scope constexpr array, so the returned span stays valid for the
// program's whole run.
std::span<const FrameworkCommand> framework_commands() { return kCommands; }

// Entries are matched by exact, case-sensitive module and command names in a linear scan, and the
// first match is used.
void run_framework_command(FrameworkCall& call) {
    const FrameworkCommand* entry = nullptr;
    for (const auto& e : kCommands) {
        if (e.module == call.module && e.command == call.command) {
            entry = &e;
            break;
        }
    }
    // Deferred commands send their own reply later, so nothing is sent here. Immediate ones reply
    // at once, with no window lookup.
    if (entry && entry->later) return entry->later(call);
    if (entry && entry->now) return reply_result(call, entry->now(call));
    // A window command without a body still names its window first.
    if (entry || call.module == "window" || call.module == "webview") {
        // The target defaults to the calling window and is replaced by a string "label" argument.
        // A label of any other type is ignored rather than rejected.
        call.target = std::string(call.caller);
        if (auto it = call.args.find("label"); it != call.args.end() && it->is_string())
            call.target = it->get<std::string>();
        HostWindow* w = call.host.window(call.target);
        // The label is cut with limits::shorten, so a very long label cannot swell the error text.
        if (!w) return reply_result(call, err("window not found: " + limits::shorten(call.target)));
        if (entry) return reply_result(call, entry->on_window(call, *w));
    }
    // Reached by unknown names in any other module, and by unknown window or webview commands
    // whose target window exists.
    reply_result(call, unsupported(call.module, call.command));
}

}  // namespace qorvel::fw
