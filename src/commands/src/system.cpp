/*
 * Implements the system commands: the client's metadata, the deep link the program was launched
 * with, and saving a picture of the first monitor. set_launch_args stores the arguments under a
 * mutex for launch_deep_link, unless the platform reads them from the system. save_instant_clip
 * lists the monitors, then captures and encodes once. It creates the folder and writes the PNG
 * under a name no file has yet. Then it sends a notification and writes the reply's JSON text by
 * hand, with the path, the name, a data URL and the size.
 */
#include "qorvel/commands/system.h"

#include "qorvel/core/base64.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <vector>

#include "qorvel/core/clock.h"
#include "qorvel/core/identity.h"
#include "qorvel/image/png.h"
#include "qorvel/platform/files.h"
#include "qorvel/platform/os.h"
#include "qorvel/platform/process.h"
#include "qorvel/text/unicode.h"

namespace fs = std::filesystem;

namespace qorvel::commands {
namespace {

// g_args_mutex guards g_launch_args. An empty optional means set_launch_args was never called, and
// the process's own command line is read instead.
std::mutex g_args_mutex;
std::optional<std::vector<std::string>> g_launch_args;

bool valid_utf8(const std::string& s) { return !text::utf8_error(s); }

// Writes bytes to a file of that name that did not exist before; the first
// free name of base, base_2, base_3, ... is taken.
Result<fs::path> write_new_file(const fs::path& folder, const std::string& stem, const std::string& bytes) {
    // Mode "wbx" fails with EEXIST when the name is taken, so an existing file is never
    // overwritten. For example, with stem Qorvel_Clip_100 and Qorvel_Clip_100.png taken, the file
    // becomes Qorvel_Clip_100_2.png. Once all 10000 names are taken, EEXIST's message is returned.
    for (int n = 1; n <= 10000; ++n) {
        std::string name = stem + (n == 1 ? "" : "_" + std::to_string(n)) + ".png";
        fs::path path = folder / name;
        FILE* f = platform::open_file(path, "wbx");
        if (!f) {
            if (errno == EEXIST) continue;
            return err(std::generic_category().message(errno));
        }
        size_t wrote = std::fwrite(bytes.data(), 1, bytes.size(), f);
        // errno is kept right after fwrite, before fclose can change it. A close failure is
        // reported only when the write itself succeeded, so the first error is the one returned.
        int write_errno = errno;
        bool ok = wrote == bytes.size();
        if (std::fclose(f) != 0 && ok) {
            ok = false;
            write_errno = errno;
        }
        if (!ok) {
            std::error_code ec;
            fs::remove(path, ec);  // leave no truncated picture behind
            return err(std::generic_category().message(write_errno));
        }
        return path;
    }
    return err(std::generic_category().message(EEXIST));
}

}  // namespace

const char* build_platform() { return platform::kOs.name; }

Json client_meta() {
    Json j = Json::object();
    j["name"] = identity::kProductName;
    j["version"] = identity::kVersion;
    j["platform"] = build_platform();
    return j;
}

void set_launch_args(std::vector<std::string> argv) {
    std::lock_guard lock(g_args_mutex);
    g_launch_args = std::move(argv);
}

// ASCII controls and DEL are caught by the first test; the others match lead bytes and their
// followers. next gives 0 past the end, so a sequence cut off at the end never matches.
bool has_control_characters(std::string_view utf8) {
    for (size_t i = 0; i < utf8.size(); ++i) {
        const auto b = static_cast<unsigned char>(utf8[i]);
        if (b < 0x20 || b == 0x7F) return true;
        const auto next = [&](size_t k) { return i + k < utf8.size() ? static_cast<unsigned char>(utf8[i + k]) : 0; };
        if (b == 0xC2 && next(1) >= 0x80 && next(1) <= 0x9F) return true;  // C1 controls
        if (b == 0xD8 && next(1) == 0x9C) return true;                     // U+061C
        if (b == 0xE2 && next(1) == 0x80 &&
            (next(2) == 0x8E || next(2) == 0x8F || (next(2) >= 0xAA && next(2) <= 0xAE)))
            return true;  // U+200E, U+200F, U+202A..U+202E
        if (b == 0xE2 && next(1) == 0x81 && next(2) >= 0xA6 && next(2) <= 0xA9) return true;  // U+2066..U+2069
    }
    return false;
}

std::optional<std::string> select_deep_link(const std::vector<std::string>& argv) {
    static constexpr std::string_view kScheme = "qorvel://";
    // Index 0, the program's path, is skipped. The first argument that starts with the scheme and
    // passes the size, UTF-8 and control checks is returned; a rejected one is passed over, not
    // fatal.
    for (size_t i = 1; i < argv.size(); ++i) {
        const std::string& a = argv[i];
        if (a.size() < kScheme.size() || a.compare(0, kScheme.size(), kScheme) != 0) continue;
        if (a.size() > kMaxLaunchLinkBytes || !valid_utf8(a) || has_control_characters(a)) continue;
        return a;
    }
    return std::nullopt;
}

std::optional<std::string> launch_deep_link() {
    if (platform::kOs.launch_args_from_system) return select_deep_link(platform::own_command_line());
    std::optional<std::vector<std::string>> given;
    {
        // Copied under the lock, so select_deep_link runs without holding it.
        std::lock_guard lock(g_args_mutex);
        given = g_launch_args;
    }
    return select_deep_link(given ? *given : platform::own_command_line());
}

// For example, with no videos folder the clips go to ./Videos/Qorvel_Clips.
fs::path clips_dir(const std::optional<fs::path>& videos) {
    return (videos ? *videos : fs::path(".") / "Videos") / "Qorvel_Clips";
}

namespace {

Result<std::string> capture_and_encode(platform::ScreenCapture& capture, platform::MonitorHandle m) {
    // The BGRX frame is handed to the encoder in place, with a row stride of width times 4 bytes.
    if (capture.captures_bgrx()) {
        auto frame = capture.capture_monitor_bgrx(m);
        if (!frame) return err(frame.error());
        return image::encode_png(image::PixelView{frame->data, size_t(frame->width) * 4, frame->width, frame->height,
                                                  image::PixelView::Order::bgrx});
    }
    auto picture = capture.capture_monitor(m);
    if (!picture) return err(picture.error());
    return image::encode_png(*picture);
}

std::string json_string(const std::string& s) { return json_text(Json(s)); }

}  // namespace

Result<JsonText> save_instant_clip(const ClipEnv& env) {
    auto monitors = env.capture->list_monitors();
    if (!monitors) return err(monitors.error());
    // An empty monitor list fails with kNoMonitor before anything is captured or written.
    if (monitors->empty()) return err(kNoMonitor);

    // One encoding serves the file and the data URL: both are the same bytes.
    auto png = capture_and_encode(*env.capture, monitors->front());
    if (!png) return err(png.error());

    std::error_code ec;
    fs::create_directories(env.folder, ec);
    if (ec) return err(ec.message());

    int64_t secs = env.unix_seconds ? env.unix_seconds() : unix_seconds_now();
    // A negative clock is clamped to 0, so the file name never carries a minus sign.
    if (secs < 0) secs = 0;
    auto path = write_new_file(env.folder, "Qorvel_Clip_" + std::to_string(secs), *png);
    if (!path) return err(path.error());
    std::string file_name = platform::path_utf8(path->filename());

    // The notification's result is ignored; a failed notification does not fail the clip.
    if (env.notifier) env.notifier->notify_later(kClipTitle, kClipBodyPrefix + file_name, [](Status) {});

    // Written as text straight away: the Base64 goes into the reply itself,
    // and is never copied into a Json or escaped byte by byte.
    JsonText clip;
    // The Base64 length is 4 * ceil(n / 3); a PNG of 1000 bytes needs 4 * 334 = 1336 characters.
    // The rest leaves room for the path, the name and the fixed keys.
    clip.text.reserve(4 * ((png->size() + 2) / 3) + file_name.size() + 2 * env.folder.native().size() + 128);
    clip.text += "{\"filePath\":" + json_string(platform::path_utf8(*path)) +
                 ",\"fileName\":" + json_string(file_name) + ",\"dataUrl\":\"data:image/png;base64,";
    // On failure, the partly written text is dropped and only the error is returned.
    if (!qorvel::base64_append(clip.text, *png)) return err("Base64 encoding failed");
    clip.text += "\",\"sizeBytes\":" + std::to_string(png->size()) + "}";
    return clip;
}

}  // namespace qorvel::commands
