/*
 * Builds a fixed command catalogue, turns commands into allow and deny permission names, and
 * decides whether a command call is permitted. The catalogue is created once on first use and then
 * shared. resolve_capabilities walks it and grants each module's default commands, plus extra
 * window actions, with one shared grant. CommandAcl::allows looks up a command id such as
 * "plugin:window|close" and tests the call's local flag, window label and webview label against
 * each grant's glob patterns; the first grant that fits wins.
 */
#include "qorvel/core/acl.h"

#include "qorvel/core/limits.h"

#include <algorithm>

namespace qorvel::acl {

namespace {

// The catalogue is a table of names, kept as written.
// clang-format off
std::vector<Module> make_catalogue() {
    // Each entry is a module name, a full command list, and a second list that is a subset of the
    // first. For menu, path, tray and several others the two lists are identical. For webview and
    // window the second list holds mostly queries.
    std::vector<Module> m;
    m.push_back({"app",
                 {"bundle_type", "default_window_icon", "fetch_data_store_identifiers", "framework_version", "identifier",
                  "name", "register_listener", "remove_data_store", "remove_listener", "set_app_theme",
                  "set_dock_visibility", "app_hide", "app_show", "supports_multiple_windows", "version"},
                 {"bundle_type", "identifier", "name", "register_listener", "remove_listener",
                  "supports_multiple_windows", "framework_version", "version"}});
    m.push_back({"event", {"emit", "emit_to", "listen", "unlisten"}, {"emit", "emit_to", "listen", "unlisten"}});
    m.push_back({"image",
                 {"from_bytes", "from_path", "new", "rgba", "size"},
                 {"from_bytes", "from_path", "new", "rgba", "size"}});
    std::vector<std::string> menu = {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items",
                                     "new", "popup", "prepend", "remove", "remove_at", "set_accelerator",
                                     "set_as_app_menu", "set_as_help_menu_for_nsapp", "set_as_window_menu",
                                     "set_as_windows_menu_for_nsapp", "set_checked", "set_enabled", "set_icon",
                                     "set_text", "text"};
    m.push_back({"menu", menu, menu});
    m.push_back({"notification",
                 {"batch", "cancel", "check_permissions", "create_channel", "delete_channel", "get_active",
                  "get_pending", "is_permission_granted", "list_channels", "notify", "permission_state",
                  "register_action_types", "register_listener", "remove_active", "request_permission", "show"},
                 {"batch", "cancel", "check_permissions", "create_channel", "delete_channel", "get_active",
                  "get_pending", "is_permission_granted", "list_channels", "notify", "permission_state",
                  "register_action_types", "register_listener", "remove_active", "request_permission", "show"}});
    std::vector<std::string> path = {"basename", "dirname", "extname", "is_absolute",
                                     "join", "normalize", "resolve", "resolve_directory"};
    m.push_back({"path", path, path});
    m.push_back({"resources", {"close"}, {"close"}});
    std::vector<std::string> tray = {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template",
                                     "set_icon_with_as_template", "set_menu", "set_show_menu_on_left_click",
                                     "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"};
    m.push_back({"tray", tray, tray});
    m.push_back({"webview",
                 {"clear_all_browsing_data", "create_webview", "create_webview_window", "get_all_webviews",
                  "internal_toggle_devtools", "print", "reparent", "set_webview_auto_resize",
                  "set_webview_background_color", "set_webview_focus", "set_webview_position", "set_webview_size",
                  "set_webview_zoom", "webview_close", "webview_hide", "webview_position", "webview_show",
                  "webview_size"},
                 {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}});
    m.push_back({"window",
                 {"activity_name", "available_monitors", "center", "close", "create", "current_monitor",
                  "cursor_position", "destroy", "get_all_windows", "hide", "inner_position", "inner_size",
                  "internal_toggle_maximize", "is_always_on_top", "is_closable", "is_decorated", "is_enabled",
                  "is_focused", "is_fullscreen", "is_maximizable", "is_maximized", "is_minimizable", "is_minimized",
                  "is_resizable", "is_visible", "maximize", "minimize", "monitor_from_point", "outer_position",
                  "outer_size", "primary_monitor", "request_user_attention", "scale_factor", "scene_identifier",
                  "set_always_on_bottom", "set_always_on_top", "set_background_color", "set_badge_count",
                  "set_badge_label", "set_closable", "set_content_protected", "set_cursor_grab", "set_cursor_icon",
                  "set_cursor_position", "set_cursor_visible", "set_decorations", "set_effects", "set_enabled",
                  "set_focus", "set_focusable", "set_fullscreen", "set_icon", "set_ignore_cursor_events",
                  "set_max_size", "set_maximizable", "set_min_size", "set_minimizable", "set_overlay_icon",
                  "set_position", "set_progress_bar", "set_resizable", "set_shadow", "set_simple_fullscreen",
                  "set_size", "set_size_constraints", "set_skip_taskbar", "set_theme", "set_title",
                  "set_title_bar_style", "set_visible_on_all_workspaces", "show", "start_dragging",
                  "start_resize_dragging", "theme", "title", "toggle_maximize", "unmaximize", "unminimize"},
                 {"activity_name", "available_monitors", "current_monitor", "cursor_position", "get_all_windows",
                  "inner_position", "inner_size", "internal_toggle_maximize", "is_always_on_top", "is_closable",
                  "is_decorated", "is_enabled", "is_focused", "is_fullscreen", "is_maximizable", "is_maximized",
                  "is_minimizable", "is_minimized", "is_resizable", "is_visible", "monitor_from_point",
                  "outer_position", "outer_size", "primary_monitor", "scale_factor", "scene_identifier", "theme",
                  "title"}});
    return m;
}
// clang-format on

// Window actions granted beyond the window module's read-only defaults.
const char* const kWindowActions[] = {"close",     "hide", "maximize",       "minimize",        "set_always_on_top",
                                      "set_focus", "show", "start_dragging", "toggle_maximize", "unmaximize"};

// Modules whose default lists resolve_capabilities grants. Notification is granted there
// separately, so between them every catalogue module gets its defaults.
const char* const kCoreModules[] = {"app", "event", "image", "menu", "path", "resources", "tray", "webview", "window"};

// Turns a command name into the dashed form used in permission names, so "set_focus" becomes
// "set-focus".
std::string kebab(std::string_view s) {
    std::string out(s);
    std::replace(out.begin(), out.end(), '_', '-');
    return out;
}

}  // namespace

// Built on the first call through a function-local static, so initialisation happens once even
// with concurrent callers. Every caller gets a reference to the same vector, valid for the rest of
// the program.
const std::vector<Module>& catalogue() {
    static const std::vector<Module> c = make_catalogue();
    return c;
}

// Makes two permissions per command, allow then deny. For module "window" and command "set_focus"
// this yields "window:allow-set-focus" and "window:deny-set-focus". The trailing flag is true for
// allow and false for deny.
std::vector<Permission> permissions_of(const Module& m) {
    std::vector<Permission> out;
    out.reserve(m.commands.size() * 2);
    for (const auto& c : m.commands) {
        out.push_back({m.name + ":allow-" + kebab(c), c, true});
        out.push_back({m.name + ":deny-" + kebab(c), c, false});
    }
    return out;
}

// Glob match over the whole string: '?' takes any one character and '*' takes any run, including
// none. After a mismatch, the last star is retried one character further along. Example: "ma*n"
// against "main" matches "ma", records the star, fails 'n' against 'i', then lets the star take
// "i" and matches "n". An empty pattern matches only an empty string.
bool pattern_matches(std::string_view p, std::string_view s) {
    size_t pi = 0, si = 0, star = std::string_view::npos, mark = 0;
    while (si < s.size()) {
        if (pi < p.size() && (p[pi] == '?' || p[pi] == s[si])) {
            ++pi;
            ++si;
        } else if (pi < p.size() && p[pi] == '*') {
            star = pi++;
            mark = si;
        } else if (star != std::string_view::npos) {
            // Backtrack: the star absorbs one more character of s, and matching resumes right
            // after the star.
            pi = star + 1;
            si = ++mark;
        } else {
            return false;
        }
    }
    while (pi < p.size() && p[pi] == '*') ++pi;
    return pi == p.size();
}

// Grants for the id are tried in stored order, and the first one that fits wins. An unknown id is
// refused.
bool CommandAcl::allows(std::string_view id, std::string_view window, std::string_view webview, bool local) const {
    auto it = grants_.find(id);
    if (it == grants_.end()) return false;
    for (const auto& g : it->second) {
        // A grant marked local applies only to calls flagged local.
        if (g.local && !local) continue;
        // A grant with no window patterns never matches, because any_of over an empty list is
        // false.
        bool win = std::any_of(g.windows.begin(), g.windows.end(),
                               [&](const std::string& p) { return pattern_matches(p, window); });
        if (!win) continue;
        // Unlike the window list, an empty webview list places no limit on the webview.
        if (!g.webviews.empty() && !std::any_of(g.webviews.begin(), g.webviews.end(),
                                                [&](const std::string& p) { return pattern_matches(p, webview); }))
            continue;
        return true;
    }
    return false;
}

std::vector<std::string> CommandAcl::identifiers() const {
    std::vector<std::string> out;
    out.reserve(grants_.size());
    for (const auto& [id, _] : grants_) out.push_back(id);
    return out;
}

// Returns null when the id has no grants. Otherwise it points into the ACL's own storage, so it
// must not outlive the ACL.
const std::vector<Grant>* CommandAcl::grants_of(std::string_view id) const {
    auto it = grants_.find(id);
    return it == grants_.end() ? nullptr : &it->second;
}

// Example: ("window", "close") gives "plugin:window|close", the id form used by grant and allows.
std::string command_id(std::string_view module, std::string_view command) {
    return "plugin:" + std::string(module) + "|" + std::string(command);
}

// The id is cut to the echo limit before it is quoted, so an oversized id cannot bloat the error
// text.
std::string not_allowed_text(std::string_view id) { return "Command " + limits::shorten(id) + " not allowed by ACL"; }

// Each catalogue module is either core or notification, so every default list is granted. Window
// also gets the extra actions, none of which repeat an entry from its default list.
CommandAcl resolve_capabilities() {
    // One grant value is copied for every command below. "main" and "overlay" carry no wildcards,
    // so they match only labels spelled exactly so.
    const Grant g{true, {"main", "overlay"}, {}};
    CommandAcl acl;
    for (const auto& m : catalogue()) {
        bool core = std::find(std::begin(kCoreModules), std::end(kCoreModules), m.name) != std::end(kCoreModules);
        if (core || m.name == "notification")
            for (const auto& c : m.default_set) acl.grant(command_id(m.name, c), g);
        if (m.name == "window")
            for (const char* c : kWindowActions) acl.grant(command_id(m.name, c), g);
    }
    return acl;
}

}  // namespace qorvel::acl
