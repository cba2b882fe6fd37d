// The page bridge: command calls in, replies and events out.
#include <QPointer>
#include <QRandomGenerator>

#include <QBuffer>
#include <QWebEngineUrlRequestJob>

#include <cstdio>

#include "app_impl.h"
#include "qorvel/core/limits.h"

namespace qorvel::fw::detail {

namespace {
std::string view_str(std::string_view s) { return std::string(s); }

// From this size on, a reply goes as a body the page fetches: the channel
// would widen the text to UTF-16, escape it into its own message and have
// the page parse it twice. Unread bodies are dropped after a minute.
constexpr size_t kLargeReply = 64 * 1024;
constexpr auto kStashedReplyLife = std::chrono::minutes(1);
constexpr char kReplyPath[] = "/__qorvel/reply/";
}  // namespace

void AppImpl::send_reply(QPointer<Bridge> to, int id, bool ok, std::string json) {
    if (!to) return;
    if (json.size() < kLargeReply || !ctx_.config.dev_url.empty()) {
        Q_EMIT to->replied(id, ok, QString::fromStdString(json));
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    std::erase_if(stashed_replies_, [&](const auto& e) { return now - e.second.at > kStashedReplyLife; });
    char token[33];
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    std::snprintf(token, sizeof token, "%08x%08x%08x%08x", words[0], words[1], words[2], words[3]);
    stashed_replies_[token] = {QByteArray(json.data(), qsizetype(json.size())), now};
    json = {};
    Q_EMIT to->repliedBody(id, ok, app_url(kReplyPath + std::string(token)).toString());
}

bool AppImpl::serve_reply(QWebEngineUrlRequestJob* job, const std::string& path) {
    if (!path.starts_with(kReplyPath)) return false;
    auto it = stashed_replies_.find(std::string_view(path).substr(sizeof kReplyPath - 1));
    if (it == stashed_replies_.end() || job->requestMethod() != "GET" || !is_local(job->initiator())) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return true;
    }
    auto* buffer = new QBuffer(job);
    buffer->setData(std::move(it->second.json));
    stashed_replies_.erase(it);
    job->reply("application/json", buffer);
    return true;
}

Bridge::Bridge(AppImpl& app, QString label, QObject* parent) : QObject(parent), app_(app), label_(std::move(label)) {}

void Bridge::deliver(const std::string& event, const QString& payload_json) {
    const auto handlers = listeners_.handlers(event);
    if (handlers.empty()) return;
    const QString name = QString::fromStdString(event);
    for (int h : handlers) Q_EMIT delivered(name, h, payload_json);
}

void Bridge::invoke(int id, const QString& name, const QString& body, bool raw) {
    app_.dispatch(*this, id, name, body, raw);
}

Status AppImpl::emit(std::string_view event, const Json& payload) {
    if (event.empty()) return err("invalid event name");
    const QString json = QString::fromStdString(payload.dump(-1, ' ', false, Json::error_handler_t::replace));
    for (auto& [label, w] : windows_)
        if (w) w->bridge()->deliver(view_str(event), json);
    return {};
}

Status AppImpl::emit_to(std::string_view label, std::string_view event, const Json& payload) {
    if (event.empty()) return err("invalid event name");
    auto* w = window(label);
    if (!w) return {};
    w->bridge()->deliver(view_str(event),
                         QString::fromStdString(payload.dump(-1, ' ', false, Json::error_handler_t::replace)));
    return {};
}

void AppImpl::dispatch(Bridge& from, int id, const QString& qname, const QString& body, bool raw) {
    QPointer<Bridge> target(&from);
    auto send_text = [this, target, id, document = from.document()](bool ok, std::string json) {
        if (target && target->document() == document) send_reply(target, id, ok, std::move(json));
    };
    auto send = [send_text](bool ok, const Json& v) {
        send_text(ok, v.dump(-1, ' ', false, Json::error_handler_t::replace));
    };
    // Page input is bounded before it is copied or parsed: no later step may
    // recurse deeper than the nesting checked here.
    if (static_cast<std::size_t>(qname.size()) + static_cast<std::size_t>(body.size()) > limits::kMaxMessageUnits) {
        send(false, Json("invalid args for command " + limits::shorten(qname.left(limits::kEchoChars + 1).toStdString()) +
                         ": the message is larger than " + std::to_string(limits::kMaxMessageUnits) + " characters"));
        return;
    }
    const std::string name = qname.toStdString();
    const std::string label = from.label().toStdString();
    WebWindow* w = window(label);
    const bool local = w && is_local(w->page()->url());
    if (!local) {
        send(false, Json(acl::not_allowed_text(name)));
        return;
    }

    Payload payload = Json::object();
    if (raw) {
        payload = RawBytes{QByteArray::fromBase64(body.toLatin1()).toStdString()};
    } else {
        const std::u16string_view text(reinterpret_cast<const char16_t*>(body.utf16()),
                                       static_cast<std::size_t>(body.size()));
        if (auto deep = limits::json_depth_error(text)) {
            send(false, Json("invalid args for command " + limits::shorten(name) + ": the body's " + *deep));
            return;
        }
        auto parsed = Json::parse(body.toStdString(), nullptr, false);
        if (parsed.is_discarded()) {
            send(false, Json("invalid args for command " + limits::shorten(name) + ": the body is not JSON"));
            return;
        }
        payload = std::move(parsed);
    }

    if (name.rfind("plugin:", 0) == 0) {
        if (!ctx_.acl.allows(name, label, label, true)) {
            send(false, Json(acl::not_allowed_text(name)));
            return;
        }
        auto bar = name.find('|');
        std::string module = name.substr(7, bar - 7), command = name.substr(bar + 1);
        static const Json kNoArgs = Json::object();
        const Json* args = std::get_if<Json>(&payload);
        if (!args || !args->is_object()) args = &kNoArgs;  // a reference, never a copy of page input
        if (module == "notification" && (command == "notify" || command == "show")) {
            // Answered when the notification service has, off the UI thread.
            const Json& opts = args->contains("options") && args->at("options").is_object() ? args->at("options") : *args;
            auto text = [&opts](const char* key) {
                auto it = opts.find(key);
                return it != opts.end() && it->is_string() ? it->get<std::string>() : std::string();
            };
            notifier().notify_later(text("title"), text("body"), [send](Status s) {
                if (s) send(true, Json(nullptr));
                else send(false, Json(s.error()));
            });
            return;
        }
        auto r = framework_command(label, module, command, from, *args);
        if (r) send(true, *r);
        else send(false, Json(r.error()));
        return;
    }

    ReplySlot slot = ReplySlot::with_text(send_text);
    CommandCall call{name, payload, label, *this, slot};
    const bool handled = handler_ && handler_(call);
    if (!handled && !slot.replied()) slot.reject("Command " + limits::shorten(name) + " not found");
    else if (!slot.replied()) slot.reject("command " + limits::shorten(name) + " did not reply");
}

}  // namespace qorvel::fw::detail
