// The page bridge: command calls in, replies and events out.
#include <QPointer>

#include "app_impl.h"

namespace qorvel::fw::detail {

namespace {
std::string view_str(std::string_view s) { return std::string(s); }
}  // namespace

Bridge::Bridge(AppImpl& app, QString label, QObject* parent) : QObject(parent), app_(app), label_(std::move(label)) {}

void Bridge::unlisten(const std::string& event, int handler) {
    auto it = listeners_.find(event);
    if (it == listeners_.end()) return;
    it->second.erase(handler);
    if (it->second.empty()) listeners_.erase(it);
}

void Bridge::deliver(const std::string& event, const QString& payload_json) {
    auto it = listeners_.find(event);
    if (it == listeners_.end()) return;
    const QString name = QString::fromStdString(event);
    for (int h : std::set<int>(it->second)) Q_EMIT delivered(name, h, payload_json);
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
    auto send = [target, id](bool ok, const Json& v) {
        if (target) Q_EMIT target->replied(id, ok, QString::fromStdString(v.dump(-1, ' ', false, Json::error_handler_t::replace)));
    };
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
        auto parsed = Json::parse(body.toStdString(), nullptr, false);
        if (parsed.is_discarded()) {
            send(false, Json("invalid args for command " + name + ": the body is not JSON"));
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
        const Json& args = std::holds_alternative<Json>(payload) ? std::get<Json>(payload) : Json::object();
        auto r = framework_command(label, module, command, from, args.is_object() ? args : Json::object());
        if (r) send(true, *r);
        else send(false, Json(r.error()));
        return;
    }

    ReplySlot slot([send](bool ok, const Json& v) { send(ok, v); });
    CommandCall call{name, payload, label, *this, slot};
    const bool handled = handler_ && handler_(call);
    if (!handled && !slot.replied()) slot.reject("Command " + name + " not found");
    else if (!slot.replied()) slot.reject("command " + name + " did not reply");
}

}  // namespace qorvel::fw::detail
