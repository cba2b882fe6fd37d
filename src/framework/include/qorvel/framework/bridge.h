#pragma once
// The page bridge without Qt: how a page's call is bounded, read and routed
// (the framework's own commands behind the ACL, or the program's handler),
// how events reach the pages, and where large replies wait to be read.
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "qorvel/core/json.h"
#include "qorvel/core/result.h"
#include "qorvel/framework/host.h"

namespace qorvel::fw {

// A page's call as the channel delivers it.
struct PageCall {
    std::u16string_view name;
    std::u16string_view body;  // JSON text, or the Base64 of raw bytes
    bool raw = false;
};

// Sends the JSON text of a reply to the page that asked; called once.
using ReplyText = std::function<void(bool ok, std::string json_text)>;

// Bounds the call before anything is copied or parsed (its size, then the
// nesting of its body), refuses a window that does not show the app's own
// page, and hands "plugin:<module>|<command>" to the framework's commands
// when the ACL grants it to the calling window, every other name to the
// program's handler. Every call gets exactly one reply, now or later.
void dispatch_page_call(FrameworkHost& host, std::string_view window_label, const PageCall& call,
                        const ReplyText& reply);

// The event to the page of every window, or of one; the payload is written
// once. A window that does not exist is skipped.
Status emit_event(FrameworkHost& host, std::string_view event, const Json& payload);
Status emit_event_to(FrameworkHost& host, std::string_view label, std::string_view event, const Json& payload);

// Replies from this size on wait here as one-time bodies that the page reads
// under the app's own scheme: the channel would widen the text to UTF-16,
// escape it into a message of its own and have the page parse it twice.
// Bodies nobody read are dropped a minute after they came, when the next
// one comes.
class ReplyStash {
public:
    static constexpr std::size_t kLargeReply = 64 * 1024;
    static constexpr std::chrono::minutes kLife{1};
    static constexpr std::string_view kPath = "/__qorvel/reply/";
    using Clock = std::chrono::steady_clock;
    using Token = std::array<std::uint32_t, 4>;

    // `random` gives each body's token: 128 bits from the system's source.
    explicit ReplyStash(std::function<Token()> random) : random_(std::move(random)) {}

    static bool is_large(std::size_t json_bytes) { return json_bytes >= kLargeReply; }

    // Keeps the text; returns the path the page reads it from once.
    std::string put(std::string json, Clock::time_point now);

    enum class Read { not_a_reply, refused, found };
    // A request for `path`: not_a_reply leaves it to the assets; a reply is
    // handed out once, only to a GET from the app's own page.
    Read take(std::string_view path, bool is_get, bool from_app, std::string& json);

    std::size_t size() const { return bodies_.size(); }

private:
    struct Body {
        std::string json;
        Clock::time_point at;
    };
    std::function<Token()> random_;
    std::map<std::string, Body, std::less<>> bodies_;  // by token
};

}  // namespace qorvel::fw
