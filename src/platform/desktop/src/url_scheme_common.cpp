/*
 * Builds the three reg.exe add argument lists that register qorvel as a URL protocol under HKCU,
 * with an open command passing the URL as quoted %1.
 */
#include "qorvel/platform/desktop.h"

namespace qorvel::platform {

std::vector<std::vector<std::string>> reg_exe_runs(std::string_view exe_path) {
    const std::string key = "HKCU\\Software\\Classes\\qorvel";
    std::string command = "\"";
    command.append(exe_path).append("\" \"%1\"");
    return {
        {"add", key, "/ve", "/d", "URL:Qorvel Protocol", "/f"},
        {"add", key, "/v", "URL Protocol", "/d", "", "/f"},
        {"add", key + "\\shell\\open\\command", "/ve", "/d", command, "/f"},
    };
}

}  // namespace qorvel::platform
