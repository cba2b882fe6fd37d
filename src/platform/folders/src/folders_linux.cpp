/*
 * Finds per-user folders on Linux from the XDG variables, falling back to HOME and then to the
 * password database through home_dir. videos_dir reads the user-dirs.dirs file through user_dir
 * and falls back to ~/Videos. private_temp_dir prefers XDG_RUNTIME_DIR and otherwise makes a
 * per-user folder, accepting either one only after is_private_dir has checked it. The executable
 * path comes from the /proc/self/exe link.
 */
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <system_error>

#include "qorvel/platform/folders.h"

namespace fs = std::filesystem;

namespace qorvel::platform {
namespace {

// An unset variable and an empty one both count as absent.
std::optional<std::string> env(const char* name) {
    const char* v = std::getenv(name);
    if (!v || !*v) return std::nullopt;
    return std::string(v);
}

// XDG base variables only count when they hold an absolute path.
std::optional<fs::path> env_abs(const char* name) {
    auto v = env(name);
    if (!v || (*v)[0] != '/') return std::nullopt;
    return fs::path(*v);
}

std::optional<fs::path> home_dir() {
    if (auto h = env_abs("HOME")) return h;
    // Room for the strings getpwuid_r fills in; if the buffer is too small the call fails and no
    // home is found.
    std::string buf(16384, '\0');
    passwd pw{};
    passwd* out = nullptr;
    if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &out) == 0 && out && out->pw_dir && out->pw_dir[0] == '/')
        return fs::path(out->pw_dir);
    return std::nullopt;
}

// Value of XDG_<NAME>_DIR in user-dirs.dirs, the file xdg-user-dir reads:
// lines of the form XDG_VIDEOS_DIR="$HOME/Videos" or an absolute path.
std::optional<fs::path> user_dir(const std::string& name, const fs::path& home) {
    fs::path config = env_abs("XDG_CONFIG_HOME").value_or(home / ".config");
    std::ifstream in(config / "user-dirs.dirs");
    if (!in) return std::nullopt;
    const std::string key = "XDG_" + name + "_DIR=";
    std::optional<fs::path> found;
    std::string line;
    while (std::getline(in, line)) {
        size_t i = line.find_first_not_of(" \t");
        if (i == std::string::npos || line.compare(i, key.size(), key) != 0) continue;
        std::string v = line.substr(i + key.size());
        while (!v.empty() && (v.back() == ' ' || v.back() == '\t' || v.back() == '\r')) v.pop_back();
        // Leading blanks are skipped and trailing blanks and CR are trimmed; only a quoted value
        // is taken.
        if (v.size() < 2 || v.front() != '"' || v.back() != '"') continue;
        v = v.substr(1, v.size() - 2);
        std::string out;
        for (size_t k = 0; k < v.size(); ++k) {
            // A backslash makes the next character literal; a backslash at the very end is kept.
            if (v[k] == '\\' && k + 1 < v.size())
                out += v[++k];
            else
                out += v[k];
        }
        fs::path p;
        // "$HOME/Videos" gives home/Videos and "$HOME" gives home itself. "$HOMEX" does not match,
        // and because it is not absolute it is skipped.
        if (out.rfind("$HOME", 0) == 0 && (out.size() == 5 || out[5] == '/')) {
            std::string rest = out.substr(5);
            while (!rest.empty() && rest.front() == '/') rest.erase(0, 1);
            p = rest.empty() ? home : home / rest;
        } else if (!out.empty() && out[0] == '/') {
            p = out;
        } else {
            continue;
        }
        found = p;  // the last assignment wins, as in the shell
    }
    return found;
}

// A folder only this user can write to: a directory (no link), owned by us,
// with no group or other write bits.
bool is_private_dir(const fs::path& p) {
    struct stat st {};
    if (lstat(p.c_str(), &st) != 0) return false;
    // lstat does not follow a link, so a symlink to a directory fails S_ISDIR.
    return S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

}  // namespace

std::optional<fs::path> local_data_dir() {
    if (auto d = env_abs("XDG_DATA_HOME")) return d;
    if (auto h = home_dir()) return *h / ".local" / "share";
    return std::nullopt;
}

std::optional<fs::path> app_data_dir() {
    auto base = local_data_dir();
    if (!base) return std::nullopt;
    return *base / "com.qorvel.desktop";
}

std::optional<fs::path> videos_dir() {
    auto home = home_dir();
    if (!home) return std::nullopt;
    // xdg-user-dir answers $HOME itself for a folder that is not configured.
    if (auto v = user_dir("VIDEOS", *home); v && v->lexically_normal() != home->lexically_normal())
        return v->lexically_normal();
    return *home / "Videos";
}

std::optional<fs::path> private_temp_dir() {
    if (auto run = env_abs("XDG_RUNTIME_DIR"); run && is_private_dir(*run)) return run;
    fs::path base = env_abs("TMPDIR").value_or(fs::path("/tmp"));
    fs::path dir = base / ("qorvel-" + std::to_string(geteuid()));
    // An existing folder of that name is accepted only if the next check finds it ours and
    // private. For euid 1000 the name is qorvel-1000.
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return std::nullopt;
    if (!is_private_dir(dir)) return std::nullopt;
    return dir;
}

Result<fs::path> executable_path_or_error() {
    std::error_code ec;
    fs::path p = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return err(ec.message());
    return p;
}

std::optional<fs::path> executable_path() {
    auto r = executable_path_or_error();
    if (!r) return std::nullopt;
    return *r;
}

}  // namespace qorvel::platform
