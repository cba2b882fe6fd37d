#pragma once
// The steps of install_update, with every system effect injected.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qorvel/core/result.h"
#include "qorvel/platform/os.h"
#include "qorvel/platform/process.h"

namespace qorvel::update {

// "Qorvel-AutoUpdate-Setup" and "curl", with ".exe" on Windows.
inline const std::string kInstallerName = std::string("Qorvel-AutoUpdate-Setup") + platform::kOs.executable_suffix;
inline const std::string kCurlProgram = std::string("curl") + platform::kOs.executable_suffix;

inline constexpr char kInsecureLink[] = "insecure update URL rejected: HTTPS or trusted VPS origin is required";
inline constexpr char kBadDigest[] = "missing or invalid expected SHA-256 checksum for update installer";

enum class LinkKind { rejected, secure, trusted };

// Comma-separated origins; blanks around entries and empty entries dropped,
// entries without "scheme://host" dropped, a missing closing "/" added.
std::vector<std::string> parse_origins(std::string_view csv);

// Secure: begins with exactly "https://"; trusted: begins with one of the
// origins (exact byte prefix). The link is not parsed or trimmed.
LinkKind classify_link(std::string_view url, const std::vector<std::string>& origins);

// Trimmed, ASCII-lower-cased, and then exactly 64 hex digits; else nullopt.
std::optional<std::string> normalise_digest(const std::optional<std::string>& expected);

std::vector<std::string> curl_arguments(LinkKind kind, const std::string& target, const std::string& url);

// The first line of certutil's output that, with all whitespace removed, is
// 64 hex digits, in lower case.
std::optional<std::string> parse_certutil_sha256(std::string_view output);

using Runner = std::function<Result<platform::ProcessOutput>(const std::string&, const std::vector<std::string>&)>;

// certutil -hashfile <path> SHA256, with its three failure texts.
Result<std::string> certutil_sha256(const Runner& run, const std::string& path_text);

// In-process SHA-256 of a file, lower-case hex.
Result<std::string> file_sha256(const std::filesystem::path& path);

struct InstallerSystem {
    std::function<std::optional<std::filesystem::path>()> temp_dir;
    std::vector<std::string> trusted_origins;
    Runner run;                                                               // curl (and certutil)
    std::function<Result<std::string>(const std::filesystem::path&)> sha256;  // error text is the reply
    std::function<Status(const std::filesystem::path&)> launch;
    // Ends the program the way its own quit does (what waits for the quit,
    // the session store's last saves, is not cut off); the timer thread
    // calls it, exit_delay after the launch.
    std::function<void()> quit;
    std::chrono::milliseconds exit_delay{500};
    // True once the program is closing: nothing more is downloaded or launched.
    std::function<bool()> stopping;
};

inline constexpr char kClosing[] = "the update was not installed: the program is closing";

// The system of this platform: private temp folder, the built-in trusted
// origins, curl, the platform's digest, a detached launch, and `quit` after
// it; `stop`, when given, ends curl and stops the steps after it.
InstallerSystem default_system(std::function<void()> quit, const std::atomic<bool>* stop = nullptr);

Status install_update_with(const InstallerSystem& sys, const std::string& download_url,
                           const std::optional<std::string>& expected_sha256);

}  // namespace qorvel::update
