// The page bridge: command calls in, replies and events out.
#include <QBuffer>
#include <QPointer>
#include <QWebEngineUrlRequestJob>

#include "app_impl.h"

namespace qorvel::fw::detail {

namespace {
// Views the QString's UTF-16 storage without copying it, so the view is good only while s lives
// unchanged.
std::u16string_view utf16(const QString& s) {
    return {reinterpret_cast<const char16_t*>(s.utf16()), static_cast<std::size_t>(s.size())};
}
}  // namespace

// A null QPointer means the bridge object has been destroyed, so a reply that comes back after its
// window is gone is dropped here.
void AppImpl::send_reply(QPointer<Bridge> to, int id, bool ok, std::string json) {
    if (!to) return;
    // The development server cannot serve a stashed body under its own origin.
    if (!ReplyStash::is_large(json.size()) || !ctx_.config.dev_url.empty()) {
        Q_EMIT to->replied(id, ok, QString::fromStdString(json));
        return;
    }
    // A large reply outside development is kept in the stash under a new path, stamped with the
    // steady-clock time. Instead of the text, the page is sent that path as a URL under the app's
    // scheme.
    const std::string path = reply_stash_.put(std::move(json), std::chrono::steady_clock::now());
    Q_EMIT to->repliedBody(id, ok, app_url(path).toString());
}

// Returns false when the path is not a stashed reply, so the caller can serve it some other way.
// Returns true once the job is answered, with either a failure or the body. take is told whether
// the request is a GET and whether it was started by a local page. A refused read is answered as
// not found.
bool AppImpl::serve_reply(QWebEngineUrlRequestJob* job, const std::string& path) {
    std::string json;
    switch (reply_stash_.take(path, job->requestMethod() == "GET", is_local(job->initiator()), json)) {
        case ReplyStash::Read::not_a_reply:
            return false;
        case ReplyStash::Read::refused:
            job->fail(QWebEngineUrlRequestJob::UrlNotFound);
            return true;
        case ReplyStash::Read::found:
            break;
    }
    // The buffer takes the job as its parent, so Qt deletes it together with the job.
    auto* buffer = new QBuffer(job);
    buffer->setData(QByteArray(json.data(), qsizetype(json.size())));
    // QByteArray has copied the bytes, so the string's text is no longer needed.
    json = {};
    job->reply("application/json", buffer);
    return true;
}

Bridge::Bridge(AppImpl& app, QString label, QObject* parent) : QObject(parent), app_(app), label_(std::move(label)) {}

// Sends one delivered signal per registered handler id, each with the same payload text. An event
// with no handlers sends nothing, and its name is never converted.
void Bridge::deliver(const std::string& event, const QString& payload_json) {
    const auto handlers = listeners_.handlers(event);
    if (handlers.empty()) return;
    const QString name = QString::fromStdString(event);
    for (int h : handlers) Q_EMIT delivered(name, h, payload_json);
}

void Bridge::invoke(int id, const QString& name, const QString& body, bool raw) {
    app_.dispatch(*this, id, name, body, raw);
}

Status AppImpl::emit(std::string_view event, const Json& payload) { return emit_event(host_, event, payload); }

Status AppImpl::emit_to(std::string_view label, std::string_view event, const Json& payload) {
    return emit_event_to(host_, label, event, payload);
}

void AppImpl::dispatch(Bridge& from, int id, const QString& name, const QString& body, bool raw) {
    // A reply owed to the document before a reload never reaches the new one.
    QPointer<Bridge> target(&from);
    // The reply keeps the bridge's document number from the moment of the call. Suppose call 3 is
    // made in a document, then documentStarted moves the bridge to a new document before the
    // command answers. The numbers then differ, and the reply is dropped even if the new page also
    // has a call 3. The reply is also dropped if the bridge is gone.
    ReplyText reply = [this, target, id, document = from.document()](bool ok, std::string json) {
        if (target && target->document() == document) send_reply(target, id, ok, std::move(json));
    };
    // The label is copied into a std::string. The name and body travel as UTF-16 views over this
    // call's QStrings.
    dispatch_page_call(host_, from.label().toStdString(), PageCall{utf16(name), utf16(body), raw}, reply);
}

}  // namespace qorvel::fw::detail
