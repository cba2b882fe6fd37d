// The app's own asset scheme.
#include <QBuffer>
#include <QWebEngineUrlRequestJob>

#include "app_impl.h"
#include "qorvel/core/csp.h"
#include "qorvel/core/log.h"

namespace qorvel::fw::detail {

// Every request on the app's scheme is passed to AppImpl::serve, which either answers it or fails
// it.
void SchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) { app_.serve(job); }

bool AppImpl::is_local(const QUrl& url) const {
    if (url.scheme().toStdString() == ctx_.config.app_scheme && url.host().toStdString() == ctx_.config.app_host)
        return true;
    if (!ctx_.config.dev_url.empty()) {
        QUrl dev(QString::fromStdString(ctx_.config.dev_url));
        return url.scheme() == dev.scheme() && url.host() == dev.host() && url.port() == dev.port();
    }
    return false;
}

QUrl AppImpl::app_url(const std::string& path) const {
    // The path always gains a leading slash: "index.html" becomes "/index.html", and an empty path
    // becomes "/".
    std::string p = path.empty() || path.front() != '/' ? "/" + path : path;
    if (!ctx_.config.dev_url.empty()) {
        std::string base = ctx_.config.dev_url;
        while (!base.empty() && base.back() == '/') base.pop_back();
        return QUrl(QString::fromStdString(base + p));
    }
    return QUrl(QString::fromStdString(ctx_.config.app_scheme + "://" + ctx_.config.app_host + p));
}

void AppImpl::serve(QWebEngineUrlRequestJob* job) {
    const QUrl url = job->requestUrl();
    // A wrong host, or a run without any bundled assets, both give not-found.
    if (url.host().toStdString() != ctx_.config.app_host || !ctx_.assets) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    const std::string path = url.path(QUrl::FullyDecoded).toStdString();
    // serve_reply gets the path first; when it answers, the asset lookup is skipped.
    if (serve_reply(job, path)) return;
    const assets::Entry* e = assets::resolve(*ctx_.assets, path, [](std::string_view missed) {
        log::emit(log::Level::Debug, "qorvel::assets", "asset not found", {{"key", std::string(missed)}});
    });
    if (!e) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    auto bytes = assets::decompress(*e);
    if (!bytes) {
        log::emit(log::Level::Error, "qorvel::assets", bytes.error());
        job->fail(QWebEngineUrlRequestJob::RequestFailed);
        return;
    }
    std::string mime = assets::media_type(e->key, *bytes);
    std::string body = std::move(*bytes);
    // HTML pages get the configured policy plus hashes of their own scripts, and an explicit UTF-8
    // charset.
    if (mime == "text/html") {
        body = assets::with_policy_meta(
            body, csp::with_script_hashes(ctx_.config.csp, assets::script_hashes(*ctx_.assets, e->key)));
        mime += ";charset=utf-8";
    }
    // The buffer is a child of the job, so it is freed along with the job.
    auto* buffer = new QBuffer(job);
    buffer->setData(QByteArray::fromStdString(body));
    job->reply(QByteArray::fromStdString(mime), buffer);
}

}  // namespace qorvel::fw::detail
