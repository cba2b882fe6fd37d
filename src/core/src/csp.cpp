/*
 * Builds the page Content-Security-Policy from deployment constants. build_settings turns the
 * deployed URLs into origins and hosts through origin_of and host_of. build_policy assembles the
 * directives from those settings. with_script_hashes later adds inline script hashes to the
 * result.
 */
#include "qorvel/core/csp.h"

#include <qorvel/deploy.h>

namespace qorvel::csp {

std::string origin_of(std::string_view url) {
    auto scheme_end = url.find("://");
    if (scheme_end == std::string_view::npos || scheme_end == 0) return {};
    auto rest = url.substr(scheme_end + 3);
    auto host_end = rest.find_first_of("/?#");
    auto authority = rest.substr(0, host_end);
    if (auto at = authority.rfind('@'); at != std::string_view::npos) authority = authority.substr(at + 1);
    if (authority.empty()) return {};
    return std::string(url.substr(0, scheme_end)) + "://" + std::string(authority);
}

std::string host_of(std::string_view url) {
    std::string o = origin_of(url);
    if (o.empty()) return {};
    std::string_view a = std::string_view(o).substr(o.find("://") + 3);
    if (!a.empty() && a.front() == '[') {
        auto close = a.find(']');
        return std::string(a.substr(0, close == std::string_view::npos ? a.size() : close + 1));
    }
    return std::string(a.substr(0, a.find(':')));
}

Settings build_settings() {
    Settings s;
    s.app_scheme = "qorvel-app";
    s.app_host = "qorvel.localhost";
    s.ipc_scheme = "ipc";
    s.ipc_host = "ipc.localhost";
    // Empty when the deployed URL has no parsable origin, in which case build_policy leaves that
    // source out.
    s.api_origin = origin_of(deploy::kAPI_BASE_URL);
    s.socket_origin = origin_of(deploy::kWS_URL);
    s.media_origin = origin_of(deploy::kMEDIA_URL);
    s.fallback_host = host_of(deploy::kFALLBACK_BASE_URL);
    s.video_main_host = deploy::kVIDEO_PLATFORM_MAIN_HOST;
    s.video_script_host = deploy::kVIDEO_PLATFORM_SCRIPT_HOST;
    s.video_embed_host = deploy::kVIDEO_PLATFORM_EMBED_HOST;
    s.video_thumbnail_host = deploy::kVIDEO_PLATFORM_THUMBNAIL_HOST;
    s.font_stylesheet_host = deploy::kFONT_STYLESHEET_HOST;
    s.font_file_host = deploy::kFONT_FILE_HOST;
    return s;
}

namespace {

struct Directive {
    std::string name;
    std::vector<std::string> sources;
};

// Empty sources are skipped, so optional origins never leave blank tokens in the policy.
void add(std::vector<std::string>& v, std::string s) {
    if (!s.empty()) v.push_back(std::move(s));
}

// Directives are separated by "; " and sources by single spaces, as in "object-src 'none';
// base-uri 'self'".
std::string join(const std::vector<Directive>& ds) {
    std::string out;
    for (const auto& d : ds) {
        if (!out.empty()) out += "; ";
        out += d.name;
        for (const auto& s : d.sources) out += " " + s;
    }
    return out;
}

}  // namespace

std::string build_policy(const Settings& s) {
    const std::string self = "'self'";
    const std::string app_https = "https://" + s.app_host;
    const std::string app_http = "http://" + s.app_host;
    // With no fallback host, the four fallback sources are empty and add drops them.
    const bool fb = !s.fallback_host.empty();
    const std::string fb_api_http = fb ? "http://" + s.fallback_host + ":8080" : "";
    const std::string fb_api_ws = fb ? "ws://" + s.fallback_host + ":8080" : "";
    const std::string fb_media_http = fb ? "http://" + s.fallback_host + ":7880" : "";
    const std::string fb_media_ws = fb ? "ws://" + s.fallback_host + ":7880" : "";

    std::vector<Directive> ds;
    // The app scheme is allowed as a whole scheme source, and the app host is allowed over both
    // https and http.
    ds.push_back({"default-src", {self, s.app_scheme + ":", app_https, app_http}});
    ds.push_back({"script-src", {self, "https://" + s.video_main_host, "https://" + s.video_script_host}});
    ds.push_back({"style-src", {self, "'unsafe-inline'", "https://" + s.font_stylesheet_host}});
    ds.push_back({"font-src", {self, "https://" + s.font_file_host, "data:"}});

    Directive img{"img-src", {self}};
    add(img.sources, fb_api_http);
    add(img.sources, s.api_origin);
    img.sources.push_back("https://" + s.video_thumbnail_host);
    img.sources.push_back("data:");
    img.sources.push_back("blob:");
    ds.push_back(img);

    Directive media{"media-src", {self}};
    add(media.sources, fb_api_http);
    add(media.sources, s.api_origin);
    media.sources.push_back("blob:");
    media.sources.push_back("data:");
    // Watch-together plays public direct video links from any https host.
    media.sources.push_back("https:");
    ds.push_back(media);

    ds.push_back({"frame-src", {"https://" + s.video_main_host, "https://" + s.video_embed_host}});

    Directive connect{"connect-src", {self, s.ipc_scheme + ":", "http://" + s.ipc_host, app_https, app_http}};
    for (const auto& e : {fb_api_http, fb_api_ws, fb_media_http, fb_media_ws}) add(connect.sources, e);
    // These loopback sources are added whether or not a fallback host is set.
    for (const char* e :
         {"http://127.0.0.1:8080", "ws://127.0.0.1:8080", "http://127.0.0.1:7880", "ws://127.0.0.1:7880"})
        connect.sources.push_back(e);
    // The shell's own screen-share frames: a loopback port the system picks,
    // opened only under a single-use secret.
    connect.sources.push_back("ws://127.0.0.1:*");
    add(connect.sources, s.api_origin);
    add(connect.sources, s.socket_origin);
    add(connect.sources, s.media_origin);
    ds.push_back(connect);

    ds.push_back({"object-src", {"'none'"}});
    ds.push_back({"base-uri", {self}});
    return join(ds);
}

// Appends each hash as a source at the end of the first "script-src" directive, before its ';' or
// at the end of the text. A policy without that text is returned unchanged.
std::string with_script_hashes(std::string_view policy, const std::vector<std::string>& hashes) {
    std::string out(policy);
    const std::string key = "script-src";
    size_t pos = out.find(key);
    if (pos == std::string::npos) return out;
    size_t end = out.find(';', pos);
    if (end == std::string::npos) end = out.size();
    std::string extra;
    for (const auto& h : hashes) extra += " " + h;
    out.insert(end, extra);
    return out;
}

}  // namespace qorvel::csp
