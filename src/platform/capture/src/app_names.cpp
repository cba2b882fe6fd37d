/*
 * Looks up Linux application names from desktop entries and from /proc. parse_desktop_entry reads
 * one file's [Desktop Entry] group, and desktop_entry_dirs lists the XDG application directories
 * with the user's directory first. load_desktop_entries parses every .desktop file in those
 * directories, in sorted order within each one. match_desktop_entry then maps a window's WM_CLASS
 * instance and class to a Name, and executable_name gives the separate fallback from a process id.
 * The calls share no state.
 */
#include "app_names.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

namespace qorvel::platform {
namespace {

// Folds case for ASCII only, so "Firefox" equals "firefox", but non-ASCII letters compare byte for
// byte and their case still matters.
bool iequals(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto lo = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
               return lo(x) == lo(y);
           });
}

// Strips only spaces, tabs and carriage returns, so files with CRLF line ends parse the same as
// files with LF.
std::string_view trim_ascii(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// Falls back when the variable is unset or empty, and drops empty items, such as those from "::"
// or a trailing colon.
std::vector<std::string> split_paths(const char* value, const char* fallback) {
    std::string list = (value && *value) ? value : fallback;
    std::vector<std::string> out;
    std::stringstream ss(list);
    for (std::string item; std::getline(ss, item, ':');)
        if (!item.empty()) out.push_back(item);
    return out;
}

}  // namespace

std::optional<DesktopEntry> parse_desktop_entry(std::string_view id, std::string_view text) {
    DesktopEntry e;
    e.id = std::string(id);
    // Keys count only between a "[Desktop Entry]" header and the next header, because other
    // groups, such as action groups, carry their own Name.
    bool in_group = false;
    while (!text.empty()) {
        size_t nl = text.find('\n');
        std::string_view line = trim_ascii(text.substr(0, nl));
        // The last line need not end in a newline; when find returns npos, the text becomes empty
        // and the loop ends after that line.
        text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
        if (line.empty() || line.front() == '#') continue;
        if (line.front() == '[') {
            in_group = line == "[Desktop Entry]";
            continue;
        }
        if (!in_group) continue;
        size_t eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        std::string_view key = trim_ascii(line.substr(0, eq));
        std::string_view value = trim_ascii(line.substr(eq + 1));
        // The first Name wins and later duplicates are ignored, while a later StartupWMClass
        // overwrites an earlier one. Localised keys such as "Name[de]" are not equal to "Name", so
        // they are skipped.
        if (key == "Name" && e.name.empty())
            e.name = std::string(value);
        else if (key == "StartupWMClass")
            e.startup_wm_class = std::string(value);
    }
    if (e.name.empty()) return std::nullopt;
    return e;
}

std::vector<std::string> desktop_entry_dirs() {
    std::vector<std::string> dirs;
    const char* home = std::getenv("HOME");
    const char* data_home = std::getenv("XDG_DATA_HOME");
    // XDG_DATA_HOME replaces the home default rather than adding to it; when neither variable is
    // set, no user directory is listed.
    if (data_home && *data_home)
        dirs.push_back(std::string(data_home) + "/applications");
    else if (home && *home)
        dirs.push_back(std::string(home) + "/.local/share/applications");
    for (const auto& d : split_paths(std::getenv("XDG_DATA_DIRS"), "/usr/local/share:/usr/share"))
        dirs.push_back(d + "/applications");
    return dirs;
}

std::vector<DesktopEntry> load_desktop_entries(const std::vector<std::string>& dirs) {
    std::vector<DesktopEntry> out;
    for (const auto& dir : dirs) {
        std::error_code ec;
        std::vector<std::filesystem::path> files;
        // A missing or unreadable directory sets ec, which ends that directory's listing quietly
        // instead of throwing.
        for (auto it = std::filesystem::directory_iterator(dir, ec); !ec && it != std::filesystem::end(it);
             it.increment(ec)) {
            if (it->path().extension() == ".desktop") files.push_back(it->path());
        }
        // Sorting makes the order inside a directory, and so which entry wins a match, independent
        // of the order the filesystem lists files in.
        std::sort(files.begin(), files.end());
        for (const auto& f : files) {
            std::ifstream in(f, std::ios::binary);
            if (!in) continue;
            std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            // The id is the file name without ".desktop", for example "org.gnome.Nautilus".
            if (auto e = parse_desktop_entry(f.stem().string(), text)) out.push_back(std::move(*e));
        }
    }
    return out;
}

std::optional<std::string> match_desktop_entry(const std::vector<DesktopEntry>& entries, std::string_view instance,
                                               std::string_view cls) {
    auto matches = [&](std::string_view s) {
        // An empty string never matches, so neither an entry without StartupWMClass nor a window
        // without a class can match through emptiness.
        return !s.empty() && ((!cls.empty() && iequals(s, cls)) || (!instance.empty() && iequals(s, instance)));
    };
    // StartupWMClass is checked across all entries before any id is tried, so it beats an id match
    // in an earlier directory.
    for (const auto& e : entries)
        if (matches(e.startup_wm_class)) return e.name;
    for (const auto& e : entries) {
        std::string_view id = e.id;
        // Tries both the part after the last dot and the whole id: "org.gnome.Nautilus" matches
        // class "nautilus" through "Nautilus", and "firefox" matches through its whole id.
        if (size_t dot = id.rfind('.'); dot != std::string_view::npos) id = id.substr(dot + 1);
        if (matches(id) || matches(e.id)) return e.name;
    }
    return std::nullopt;
}

std::string executable_name(uint32_t pid) {
    std::error_code ec;
    // /proc/<pid>/exe is a symlink to the executable; reading it fails, for example, once the
    // process has exited.
    auto target = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
    if (ec) return {};
    std::string name = target.filename().string();
    constexpr std::string_view deleted = " (deleted)";
    // Removes the " (deleted)" suffix, so "app (deleted)" becomes "app"; the size check keeps a
    // name that is exactly that suffix.
    if (name.size() > deleted.size() && name.ends_with(deleted)) name.resize(name.size() - deleted.size());
    return name;
}

}  // namespace qorvel::platform
