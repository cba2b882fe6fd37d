#pragma once
// Application names on Linux: a desktop entry's Name for the window's
// WM_CLASS, else the file name of the process's executable.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qorvel::platform {

struct DesktopEntry {
    std::string id;    // file name without ".desktop"
    std::string name;  // untranslated Name
    std::string startup_wm_class;
};

// The [Desktop Entry] group's Name and StartupWMClass; nullopt without a Name.
std::optional<DesktopEntry> parse_desktop_entry(std::string_view id, std::string_view text);

// $XDG_DATA_HOME and $XDG_DATA_DIRS (with their defaults), each + "/applications".
std::vector<std::string> desktop_entry_dirs();
std::vector<DesktopEntry> load_desktop_entries(const std::vector<std::string>& dirs);

// StartupWMClass equal to the class or instance first, then an entry id whose
// last dot-separated part equals either; ASCII case is ignored. Earlier
// entries (earlier directories) win.
std::optional<std::string> match_desktop_entry(const std::vector<DesktopEntry>& entries, std::string_view instance,
                                               std::string_view cls);

// File name of /proc/<pid>/exe; empty when it cannot be read.
std::string executable_name(uint32_t pid);

}  // namespace qorvel::platform
