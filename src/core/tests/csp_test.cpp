/*
 * Tests the Content-Security-Policy built from deployment settings. It checks the full text with
 * and without a fallback server, and that script hashes extend only script-src. It also checks
 * that build_settings mirrors the generated deployment constants, and how origin_of and host_of
 * reduce URLs.
 */
#include <gtest/gtest.h>

#include "qorvel/core/csp.h"

#include <qorvel/deploy.h>

using namespace qorvel::csp;

namespace {
// Settings are fixed here so the expected policies can be written out in full; only the fallback
// host varies between tests.
Settings deployment(std::string fallback) {
    Settings s;
    s.app_scheme = "qorvel-app";
    s.app_host = "qorvel.localhost";
    s.ipc_scheme = "ipc";
    s.ipc_host = "ipc.localhost";
    s.api_origin = "https://api.qorvel.com";
    s.socket_origin = "wss://api.qorvel.com";
    s.media_origin = "wss://media.qorvel.com";
    s.fallback_host = std::move(fallback);
    s.video_main_host = "www.youtube.com";
    s.video_script_host = "s.ytimg.com";
    s.video_embed_host = "www.youtube-nocookie.com";
    s.video_thumbnail_host = "i.ytimg.com";
    s.font_stylesheet_host = "fonts.googleapis.com";
    s.font_file_host = "fonts.gstatic.com";
    return s;
}
}  // namespace

TEST(Policy, WithoutFallback) {
    // Without a fallback host, connect-src lists the loopback entries on 8080 and 7880 and any
    // loopback websocket port, then the service origins. img-src and media-src carry no server
    // entry.
    EXPECT_EQ(build_policy(deployment("")),
              "default-src 'self' qorvel-app: https://qorvel.localhost http://qorvel.localhost; "
              "script-src 'self' https://www.youtube.com https://s.ytimg.com; "
              "style-src 'self' 'unsafe-inline' https://fonts.googleapis.com; "
              "font-src 'self' https://fonts.gstatic.com data:; "
              "img-src 'self' https://api.qorvel.com https://i.ytimg.com data: blob:; "
              "media-src 'self' https://api.qorvel.com blob: data: https:; "
              "frame-src https://www.youtube.com https://www.youtube-nocookie.com; "
              "connect-src 'self' ipc: http://ipc.localhost https://qorvel.localhost http://qorvel.localhost "
              "http://127.0.0.1:8080 ws://127.0.0.1:8080 http://127.0.0.1:7880 ws://127.0.0.1:7880 ws://127.0.0.1:* "
              "https://api.qorvel.com wss://api.qorvel.com wss://media.qorvel.com; "
              "object-src 'none'; base-uri 'self'");
}

TEST(Policy, WithFallback) {
    // The fallback host adds http on 8080 to img-src and media-src, and http and ws on 8080 and
    // 7880 to connect-src. These connect-src entries come ahead of the loopback ones.
    EXPECT_EQ(build_policy(deployment("203.0.113.7")),
              "default-src 'self' qorvel-app: https://qorvel.localhost http://qorvel.localhost; "
              "script-src 'self' https://www.youtube.com https://s.ytimg.com; "
              "style-src 'self' 'unsafe-inline' https://fonts.googleapis.com; "
              "font-src 'self' https://fonts.gstatic.com data:; "
              "img-src 'self' http://203.0.113.7:8080 https://api.qorvel.com https://i.ytimg.com data: blob:; "
              "media-src 'self' http://203.0.113.7:8080 https://api.qorvel.com blob: data: https:; "
              "frame-src https://www.youtube.com https://www.youtube-nocookie.com; "
              "connect-src 'self' ipc: http://ipc.localhost https://qorvel.localhost http://qorvel.localhost "
              "http://203.0.113.7:8080 ws://203.0.113.7:8080 http://203.0.113.7:7880 ws://203.0.113.7:7880 "
              "http://127.0.0.1:8080 ws://127.0.0.1:8080 http://127.0.0.1:7880 ws://127.0.0.1:7880 ws://127.0.0.1:* "
              "https://api.qorvel.com wss://api.qorvel.com wss://media.qorvel.com; "
              "object-src 'none'; base-uri 'self'");
}

TEST(Policy, ScriptHashesExtendOnlyScriptSrc) {
    // Only script-src grows. The hashes go at its end in the given order, and the other directives
    // keep their text.
    auto p = with_script_hashes("default-src 'self'; script-src 'self' https://a; object-src 'none'",
                                {"'sha256-AAA='", "'sha256-BBB='"});
    EXPECT_EQ(p, "default-src 'self'; script-src 'self' https://a 'sha256-AAA=' 'sha256-BBB='; object-src 'none'");
}

// Whatever deployment this build was configured with (the generated deploy.h).
TEST(Policy, BuildSettingsFollowDeployment) {
    namespace d = qorvel::deploy;
    const Settings s = build_settings();
    // Each setting must equal the origin or host of the matching deployment URL, or the host
    // constant itself.
    EXPECT_EQ(s.api_origin, origin_of(d::kAPI_BASE_URL));
    EXPECT_EQ(s.socket_origin, origin_of(d::kWS_URL));
    EXPECT_EQ(s.media_origin, origin_of(d::kMEDIA_URL));
    EXPECT_EQ(s.fallback_host, host_of(d::kFALLBACK_BASE_URL));
    EXPECT_EQ(s.video_main_host, d::kVIDEO_PLATFORM_MAIN_HOST);
    EXPECT_EQ(s.video_script_host, d::kVIDEO_PLATFORM_SCRIPT_HOST);
    EXPECT_EQ(s.video_embed_host, d::kVIDEO_PLATFORM_EMBED_HOST);
    EXPECT_EQ(s.video_thumbnail_host, d::kVIDEO_PLATFORM_THUMBNAIL_HOST);
    EXPECT_EQ(s.font_stylesheet_host, d::kFONT_STYLESHEET_HOST);
    EXPECT_EQ(s.font_file_host, d::kFONT_FILE_HOST);

    // The policy of this build ends connect-src with the deployment's service origins.
    const std::string policy = build_policy(s);
    std::string tail;
    for (const std::string& o : {s.api_origin, s.socket_origin, s.media_origin})
        if (!o.empty()) tail += " " + o;
    EXPECT_NE(policy.find(tail + "; object-src 'none'"), std::string::npos) << policy;
    // The fallback server's entries exactly when the deployment names one.
    const std::string fallback = "http://" + s.fallback_host + ":8080 ws://" + s.fallback_host + ":8080";
    // Comparing two booleans fails both when fallback entries appear without a fallback host and
    // when they are missing with one.
    EXPECT_EQ(policy.find(fallback) != std::string::npos, !s.fallback_host.empty()) << policy;
}

TEST(Urls, OriginAndHost) {
    struct Case {
        const char* url;
        const char* origin;
        const char* host;
    } cases[] = {
        {"https://api.x.com/api/v1", "https://api.x.com", "api.x.com"},
        {"http://127.0.0.1:8080", "http://127.0.0.1:8080", "127.0.0.1"},
        {"http://user@h:1/x", "http://h:1", "h"},
        {"ws://[::1]:7880/rtc", "ws://[::1]:7880", "[::1]"},
        {"", "", ""},
        {"no-scheme.example", "", ""},
    };
    // origin_of keeps scheme, host and port but drops the path and user info. host_of also drops
    // the port but keeps IPv6 brackets. Text without a scheme gives empty results for both.
    for (auto& c : cases) {
        EXPECT_EQ(origin_of(c.url), c.origin) << c.url;
        EXPECT_EQ(host_of(c.url), c.host) << c.url;
    }
}
