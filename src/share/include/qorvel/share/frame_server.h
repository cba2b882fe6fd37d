#pragma once
// Carries a share session's frames to the page: a WebSocket on 127.0.0.1 at a
// port the system picks, reachable under a single-use secret path, for one
// connection from the app's own origin. Frames go out as binary messages in
// the session's I420 layout, paced at the profile's rate; capture and sending
// run on a thread of their own.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "qorvel/share/share_session.h"
#include "qorvel/core/json.h"
#include "qorvel/core/result.h"
#include "qorvel/framework/app_handle.h"

namespace qorvel::share {

struct FrameServerOptions {
    std::string allowed_origin;  // the page's origin, exactly
    std::chrono::milliseconds connect_timeout{10000};
};

// Close codes the page sees when the share ends from this side.
inline constexpr uint16_t kCloseStopped = 4000;     // stopped by the user or the program
inline constexpr uint16_t kCloseSourceGone = 4001;  // the window or monitor went away; reason is the text
inline constexpr uint16_t kCloseNoClient = 4002;    // nobody connected in time

class FrameServer {
public:
    // Needs a running Qt application object. Fails when no loopback port can
    // be bound.
    static Result<std::unique_ptr<FrameServer>> start(std::unique_ptr<ShareSession> session,
                                                      FrameServerOptions options);
    ~FrameServer();  // stops the session and closes the connection
    FrameServer(const FrameServer&) = delete;
    FrameServer& operator=(const FrameServer&) = delete;

    uint16_t port() const { return port_; }
    // ws://127.0.0.1:<port>/<secret>; handed to the page only.
    const std::string& url() const { return url_; }
    // Whether the share has ended (stopped, source gone, client gone).
    bool finished() const;

    struct Worker;

private:
    FrameServer() = default;
    std::unique_ptr<Worker> worker_;
    uint16_t port_ = 0;
    std::string url_;
};

// The reply when the user says no to the consent question.
inline constexpr char kShareRefused[] = "رُفضت مشاركة الشاشة (Permission denied)";

// The program's one native share. Asks the user first, naming the source, and
// answers `done` on the UI thread once they have (the question holds up
// nothing meanwhile); starting replaces a running one. Answers {"url",
// "width", "height", "fps", "sourceKind"}.
void start_native_share(fw::AppHandle& app, std::string_view source_id, std::string_view profile_id,
                        std::function<void(Result<Json>)> done);
Status stop_native_share();

}  // namespace qorvel::share
