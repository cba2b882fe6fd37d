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

// Takes the reply once: a JSON value, or an error text. The sink gets the
// value itself (tests) or its JSON text (the bridge, which hands the text to
// the page without converting it again).
class ReplySlot {
public:
    using Fn = std::function<void(bool ok, const Json& value)>;
    using TextFn = std::function<void(bool ok, std::string json_text)>;
    explicit ReplySlot(Fn fn) : fn_(std::move(fn)) {}
    static ReplySlot with_text(TextFn fn) {
        ReplySlot s(Fn{});
        s.text_fn_ = std::move(fn);
        return s;
    }

    void resolve(const Json& value) { send(true, value); }
    // json_text must be one valid JSON value (as Json::dump writes it).
    void resolve_json(std::string json_text) {
        if (text_fn_) {
            auto fn = std::move(text_fn_);
            text_fn_ = nullptr;
            fn(true, std::move(json_text));
        } else {
            send(true, Json::parse(json_text));
        }
    }
    void reject(const std::string& message) { send(false, Json(message)); }
    bool replied() const { return !fn_ && !text_fn_; }
    // For a command that answers later: the reply moves to the slot returned,
    // and this one counts as replied.
    ReplySlot take() {
        ReplySlot s(std::move(fn_));
        s.text_fn_ = std::move(text_fn_);
        fn_ = nullptr;
        text_fn_ = nullptr;
        return s;
    }

private:
    void send(bool ok, const Json& v) {
        if (text_fn_) {
            auto fn = std::move(text_fn_);
            text_fn_ = nullptr;
            fn(ok, qorvel::json_text(v));
            return;
        }
        if (!fn_) return;
        auto fn = std::move(fn_);
        fn_ = nullptr;
        fn(ok, v);
    }
    Fn fn_;
    TextFn text_fn_;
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
