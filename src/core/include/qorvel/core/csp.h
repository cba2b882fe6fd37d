#pragma once
// The page's content security policy, built from deployment settings.
#include <string>
#include <string_view>
#include <vector>

namespace qorvel::csp {

struct Settings {
    std::string app_scheme;     // "qorvel-app"
    std::string app_host;       // "qorvel.localhost"
    std::string ipc_scheme;     // "ipc"
    std::string ipc_host;       // "ipc.localhost"
    std::string api_origin;     // service API origin, its own scheme (https://… or http://127.0.0.1:8080)
    std::string socket_origin;  // socket origin (wss://… or ws://…)
    std::string media_origin;   // media server (wss://…)
    std::string fallback_host;  // host of FALLBACK_BASE_URL; empty: no fallback entries
    std::string video_main_host;
    std::string video_script_host;
    std::string video_embed_host;
    std::string video_thumbnail_host;
    std::string font_stylesheet_host;
    std::string font_file_host;
};

// Settings of this build (config/deploy.json).
Settings build_settings();

// Origin ("scheme://host[:port]") of a URL, or empty when it has none.
std::string origin_of(std::string_view url);
// Host of a URL without port, or empty.
std::string host_of(std::string_view url);

// The ten directives joined by "; ".
std::string build_policy(const Settings& s);

// The policy with "script-src" extended by the given hash sources.
std::string with_script_hashes(std::string_view policy, const std::vector<std::string>& hashes);

}  // namespace qorvel::csp
