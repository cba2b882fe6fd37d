#pragma once
// One call of a program-own command, as the bridge delivers it.
#include <functional>
#include <string>
#include <string_view>
#include <variant>

#include "qorvel/core/json.h"
#include "qorvel/framework/app_handle.h"

namespace qorvel::fw {

struct RawBytes {
    std::string bytes;
};

// A call's body: a JSON object of arguments, or raw bytes.
using Payload = std::variant<Json, RawBytes>;

// Takes the reply once: a JSON value, or an error text.
class ReplySlot {
public:
    using Fn = std::function<void(bool ok, const Json& value)>;
    explicit ReplySlot(Fn fn) : fn_(std::move(fn)) {}
    void resolve(const Json& value) { send(true, value); }
    void reject(const std::string& message) { send(false, Json(message)); }
    bool replied() const { return !fn_; }

private:
    void send(bool ok, const Json& v) {
        if (!fn_) return;
        auto fn = std::move(fn_);
        fn_ = nullptr;
        fn(ok, v);
    }
    Fn fn_;
};

struct CommandCall {
    std::string_view name;
    const Payload& payload;
    std::string_view window_label;  // "main" / "overlay"
    AppHandle& app;
    ReplySlot& reply;
};

// Returns true when it recognised the name and replied; false leaves the call
// to the framework, which rejects it with "Command <name> not found".
using CommandHandler = std::function<bool(CommandCall&)>;

}  // namespace qorvel::fw
