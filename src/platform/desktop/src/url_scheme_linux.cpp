/*
 * Registers this program as the handler of qorvel: links on a Linux desktop. register_url_scheme
 * first builds and checks the Exec line with desktop_exec_line, so a path it refuses writes
 * nothing. It then writes a desktop entry under the local data folder, and only after that merges
 * the default-handler lines into the user's mimeapps.list. The KeyFile wrapper frees each GKeyFile
 * on every return path, and take_error frees each GError once its text has been read.
 */
#include <glib.h>

#include "qorvel/platform/desktop.h"
#include "qorvel/platform/folders.h"
#include "qorvel/platform/process.h"

namespace fs = std::filesystem;

namespace qorvel::platform {
namespace {

constexpr char kScheme[] = "x-scheme-handler/qorvel";

struct KeyFile {
    GKeyFile* kf = g_key_file_new();
    ~KeyFile() { g_key_file_free(kf); }
};

std::string take_error(GError* e) {
    std::string s = e ? e->message : "unknown error";
    if (e) g_error_free(e);
    return s;
}

// Only absolute values count; when neither XDG_CONFIG_HOME nor HOME is usable, the caller reports
// the home folder as unknown.
std::optional<fs::path> config_home() {
    const char* v = std::getenv("XDG_CONFIG_HOME");
    if (v && v[0] == '/') return fs::path(v);
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/') return fs::path(home) / ".config";
    return std::nullopt;
}

Status save(GKeyFile* kf, const fs::path& path) {
    GError* e = nullptr;
    if (!g_key_file_save_to_file(kf, path.c_str(), &e)) return err(take_error(e));
    return {};
}

// Adds id to a ";"-list value of key in group unless it is there already.
void add_to_list(GKeyFile* kf, const char* group, const char* key, const char* id) {
    gsize n = 0;
    gchar** items = g_key_file_get_string_list(kf, group, key, &n, nullptr);
    // The id is put first and any older copy of it is dropped, so repeating the call leaves the
    // list as it was: "old.desktop;" becomes "<id>;old.desktop;" both times. A missing key gives n
    // == 0 and so a list holding only the id.
    std::vector<const gchar*> out{id};
    for (gsize i = 0; i < n; ++i)
        if (std::string_view(items[i]) != id) out.push_back(items[i]);
    g_key_file_set_string_list(kf, group, key, out.data(), out.size());
    g_strfreev(items);
}

}  // namespace

Result<std::string> desktop_exec_line(std::string_view exe) {
    if (!g_utf8_validate_len(exe.data(), exe.size(), nullptr)) return err("program path is not UTF-8");
    std::string quoted = "\"";
    for (char c : exe) {
        // The cast keeps UTF-8 bytes of 0x80 and above, which a signed char would make negative,
        // from counting as control characters.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return err("program path holds a control character");
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        if (c == '%') quoted += '%';  // a literal percent is doubled
        quoted += c;
    }
    // %u is the field code the desktop replaces with the opened URL; the quotes keep a path with
    // spaces as one argument.
    quoted += "\" %u";
    return quoted;
}

Status register_url_scheme(const fs::path& exe_path) {
    auto exec = desktop_exec_line(exe_path.native());
    if (!exec) return err(exec.error());
    auto data = local_data_dir();
    auto config = config_home();
    if (!data || !config) return err("home folder unknown");

    const std::string file_name = std::string(kDesktopEntryId) + ".desktop";
    fs::path apps = *data / "applications";
    std::error_code ec;
    fs::create_directories(apps, ec);
    if (ec) return err(ec.message());

    KeyFile entry;
    const char* g = G_KEY_FILE_DESKTOP_GROUP;
    g_key_file_set_string(entry.kf, g, G_KEY_FILE_DESKTOP_KEY_TYPE, G_KEY_FILE_DESKTOP_TYPE_APPLICATION);
    g_key_file_set_string(entry.kf, g, G_KEY_FILE_DESKTOP_KEY_NAME, "Qorvel");
    g_key_file_set_string(entry.kf, g, G_KEY_FILE_DESKTOP_KEY_EXEC, exec->c_str());
    g_key_file_set_boolean(entry.kf, g, G_KEY_FILE_DESKTOP_KEY_TERMINAL, FALSE);
    g_key_file_set_boolean(entry.kf, g, G_KEY_FILE_DESKTOP_KEY_NO_DISPLAY, TRUE);
    const gchar* mime[] = {kScheme};
    g_key_file_set_string_list(entry.kf, g, G_KEY_FILE_DESKTOP_KEY_MIME_TYPE, mime, 1);
    if (auto s = save(entry.kf, apps / file_name); !s) return s;

    // Default handler, keeping whatever else the list holds.
    fs::create_directories(*config, ec);
    if (ec) return err(ec.message());
    fs::path list = *config / "mimeapps.list";
    KeyFile apps_list;
    GError* e = nullptr;
    if (!g_key_file_load_from_file(apps_list.kf, list.c_str(),
                                   GKeyFileFlags(G_KEY_FILE_KEEP_COMMENTS | G_KEY_FILE_KEEP_TRANSLATIONS), &e)) {
        // The error must be matched before take_error frees it. A missing list is accepted: the
        // empty key file is then saved as a new list.
        bool missing = g_error_matches(e, G_FILE_ERROR, G_FILE_ERROR_NOENT);
        std::string why = take_error(e);
        if (!missing) return err("cannot read " + list.string() + ": " + why);  // never clobber a list we cannot parse
    }
    g_key_file_set_string(apps_list.kf, "Default Applications", kScheme, file_name.c_str());
    add_to_list(apps_list.kf, "Added Associations", kScheme, file_name.c_str());
    if (auto s = save(apps_list.kf, list); !s) return s;

    (void)run_process("update-desktop-database", {apps.string()}, std::chrono::seconds(10));
    return {};
}

}  // namespace qorvel::platform
