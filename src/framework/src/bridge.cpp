/*
 * Turns a page's call into a reply. The input size is checked first, then that the calling window
 * shows the app's page, then the body is decoded: base64 bytes for raw calls, or JSON after a
 * depth check. Names starting with "plugin:" must pass the ACL and go to the framework's own
 * commands; other names go to the host's handler through a reply slot, and a call that ends
 * without a reply is rejected. Events are sent to one window or to every window as JSON text.
 * ReplyStash keeps reply bodies under random tokens until a GET from the app takes them.
 */
#include "qorvel/framework/bridge.h"

#include <cstdio>
#include <memory>

#include "qorvel/core/limits.h"
#include "qorvel/framework/framework_commands.h"

namespace qorvel::fw {

namespace {

constexpr std::string_view kPluginPrefix = "plugin:";

void reply_value(const ReplyText& reply, bool ok, const Json& v) { reply(ok, json_text(v)); }

void refuse(const ReplyText& reply, const std::string& text) { reply_value(reply, false, Json(text)); }

// "plugin:<module>|<command>", granted: the framework's own commands.
void run_plugin_call(FrameworkHost& host, std::string_view caller, const std::string& name, const Payload& payload,
                     const ReplyText& reply) {
    // For "plugin:window|show", the module is "window" and the command is "show". Without a bar,
    // npos makes substr take the rest as the module, and the command stays empty.
    const auto bar = name.find('|');
    const std::string_view id(name);
    const std::string_view module = id.substr(kPluginPrefix.size(), bar - kPluginPrefix.size());
    const std::string_view command = bar == std::string_view::npos ? std::string_view() : id.substr(bar + 1);
    static const Json kNoArgs = Json::object();
    const Json* args = std::get_if<Json>(&payload);
    if (!args || !args->is_object()) args = &kNoArgs;  // a reference, never a copy of page input
    // The call holds views and references into name, payload and reply, so it must finish before
    // this function returns.
    FrameworkCall call{host, caller, module, command, *args, reply, {}};
    run_framework_command(call);
}

}  // namespace

void dispatch_page_call(FrameworkHost& host, std::string_view window_label, const PageCall& call,
                        const ReplyText& reply) {
    // Page input is bounded before it is copied or parsed: no later step may
    // recurse deeper than the nesting checked here.
    if (call.name.size() + call.body.size() > limits::kMaxMessageUnits) {
        refuse(reply, "invalid args for command " +
                          limits::shorten(host.utf8(call.name.substr(0, limits::kEchoChars + 1))) +
                          ": the message is larger than " + std::to_string(limits::kMaxMessageUnits) + " characters");
        return;
    }
    const std::string name = host.utf8(call.name);
    HostWindow* window = host.window(window_label);
    // A missing window, or one that is not showing the app's page, gets the same text as an ACL
    // refusal.
    if (!window || !window->shows_app_page()) {
        refuse(reply, acl::not_allowed_text(name));
        return;
    }

    Payload payload = Json::object();
    if (call.raw) {
        // Raw calls skip JSON entirely; their body is decoded from base64 into bytes.
        payload = RawBytes{host.base64_bytes(call.body)};
    } else {
        // The nesting depth is checked before parse, so the parser never meets deeper JSON.
        if (auto deep = limits::json_depth_error(call.body)) {
            refuse(reply, "invalid args for command " + limits::shorten(name) + ": the body's " + *deep);
            return;
        }
        // Parsing without exceptions marks invalid input as discarded instead of throwing.
        auto parsed = Json::parse(host.utf8(call.body), nullptr, false);
        if (parsed.is_discarded()) {
            refuse(reply, "invalid args for command " + limits::shorten(name) + ": the body is not JSON");
            return;
        }
        payload = std::move(parsed);
    }

    if (name.starts_with(kPluginPrefix)) {
        if (!host.acl().allows(name, window_label, window_label, true)) {
            refuse(reply, acl::not_allowed_text(name));
            return;
        }
        run_plugin_call(host, window_label, name, payload, reply);
        return;
    }

    // The slot records whether a reply was sent. An unhandled call without a reply is reported as
    // not found, and a handled call without a reply as having failed to reply.
    ReplySlot slot = ReplySlot::with_text(reply);
    CommandCall command{name, payload, window_label, host.app(), slot};
    const bool handled = host.handle(command);
    if (!handled && !slot.replied())
        slot.reject("Command " + limits::shorten(name) + " not found");
    else if (!slot.replied())
        slot.reject("command " + limits::shorten(name) + " did not reply");
}

Status emit_event(FrameworkHost& host, std::string_view event, const Json& payload) {
    if (event.empty()) return err("invalid event name");
    const std::string name(event);
    const std::string json = json_text(payload);
    // The payload is serialized once and the same text is sent to every window that still exists.
    for (const auto& label : host.window_labels())
        if (HostWindow* w = host.window(label)) w->deliver(name, json);
    return {};
}

Status emit_event_to(FrameworkHost& host, std::string_view label, std::string_view event, const Json& payload) {
    if (event.empty()) return err("invalid event name");
    HostWindow* w = host.window(label);
    // A missing window is not an error; the event is simply not delivered.
    if (!w) return {};
    w->deliver(std::string(event), json_text(payload));
    return {};
}

std::string ReplyStash::put(std::string json, Clock::time_point now) {
    // Expired bodies are purged on each put, so the stash only grows with replies younger than
    // kLife.
    std::erase_if(bodies_, [&](const auto& e) { return now - e.second.at > kLife; });
    const Token words = random_();
    // Four 32-bit words give a 32-character hex token: words 1, 2, 3 and 4 give
    // "00000001000000020000000300000004".
    char token[33];
    std::snprintf(token, sizeof token, "%08x%08x%08x%08x", unsigned(words[0]), unsigned(words[1]), unsigned(words[2]),
                  unsigned(words[3]));
    bodies_[token] = {std::move(json), now};
    return std::string(kPath) + token;
}

ReplyStash::Read ReplyStash::take(std::string_view path, bool is_get, bool from_app, std::string& json) {
    // Paths outside kPath are not replies. An unknown token, a method other than GET, or a request
    // not from the app is refused.
    if (!path.starts_with(kPath)) return Read::not_a_reply;
    auto it = bodies_.find(path.substr(kPath.size()));
    if (it == bodies_.end() || !is_get || !from_app) return Read::refused;
    // A found body is moved out and erased, so each token can be read only once.
    json = std::move(it->second.json);
    bodies_.erase(it);
    return Read::found;
}

}  // namespace qorvel::fw
