#pragma once
// Client metadata, the launch link and the instant clip.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "qorvel/core/json.h"
#include "qorvel/core/result.h"
#include "qorvel/framework/app_handle.h"
#include "qorvel/platform/capture.h"

namespace qorvel::commands {

// "windows" or "linux": the platform this build runs on.
const char* build_platform();
// {"name", "version", "platform"} in that order.
Json client_meta();

// Hands the process arguments (argv[0] first) over at start-up. Without it
// the arguments are read from the system at each call. Windows always reads
// the wide command line (argv of main() is in the ANSI code page).
void set_launch_args(std::vector<std::string> argv);
// The first argument after argv[0] that begins with "qorvel://" (exact,
// case-sensitive). Skipped: arguments that are not valid UTF-8, longer than
// kMaxLaunchLinkBytes, or holding a control character (C0, DEL, C1, or a
// bidirectional formatting control, which would show the link's text in
// another order than it is sent).
inline constexpr size_t kMaxLaunchLinkBytes = 2048;
bool has_control_characters(std::string_view utf8);
std::optional<std::string> select_deep_link(const std::vector<std::string>& argv);
std::optional<std::string> launch_deep_link();

// Clips folder: <videos>/Qorvel_Clips, or ./Videos/Qorvel_Clips when the
// videos folder is unknown.
std::filesystem::path clips_dir(const std::optional<std::filesystem::path>& videos);

inline constexpr char kNoMonitor[] = "لم يتم العثور على شاشة لالتقاط اللقطة";
inline constexpr char kClipTitle[] = "لقطة لعب فورية 🎬";
inline constexpr char kClipBodyPrefix[] = "تم حفظ اللقطة بنجاح: ";

struct ClipEnv {
    platform::ScreenCapture* capture = nullptr;
    fw::Notifier* notifier = nullptr;
    std::filesystem::path folder;
    std::function<int64_t()> unix_seconds;  // whole seconds; before 1970 gives 0
};

// Captures the first monitor, writes Qorvel_Clip_<seconds>.png (or
// Qorvel_Clip_<seconds>_<n>.png, n = 2, 3, ... when that name is taken) and
// returns the InstantClip record as JSON text. Reads the screen in its own
// pixel layout where the capture offers it (no conversion to RGBA first).
Result<JsonText> save_instant_clip(const ClipEnv& env);

}  // namespace qorvel::commands
