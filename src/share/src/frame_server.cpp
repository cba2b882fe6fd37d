/*
 * Serves one screen share to a local page over a WebSocket on 127.0.0.1. start builds a Worker
 * whose Qt objects live on their own thread, listens on a port the OS picks, and publishes a URL
 * whose path is a fresh random secret. The first socket that presents that secret and the allowed
 * origin becomes the only client; the listener then closes, and a precise timer calls tick, which
 * pulls frames from the ShareSession and sends them as binary messages. Timeout, disconnect, a
 * failed frame and destruction all end in finish, which runs only once. start_native_share asks
 * the user first and only then replaces the single share held under g_mutex.
 */
#include "qorvel/share/frame_server.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QHostAddress>
#include <QObject>
#include <QRandomGenerator>
#include <QThread>
#include <QTimer>
#include <QWebSocket>
#include <QWebSocketCorsAuthenticator>
#include <QWebSocketServer>

#include <atomic>
#include <mutex>

#include "qorvel/core/csp.h"
#include "qorvel/platform/capture.h"

namespace qorvel::share {
namespace {

// Draws eight 32-bit values from the system generator and writes each as eight hex digits, lowest
// nibble first, so the result is always 64 characters long.
std::string random_secret() {
    static const char hex[] = "0123456789abcdef";
    std::string s;
    for (int i = 0; i < 8; ++i) {
        const quint32 v = QRandomGenerator::system()->generate();
        for (int k = 0; k < 8; ++k) s += hex[(v >> (4 * k)) & 0xF];
    }
    return s;  // 256 bits
}

// A length mismatch returns at once; otherwise every byte pair is XORed into one accumulator, so
// the loop runs the full length wherever the first difference lies.
bool same_secret(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

}  // namespace

// Lives on its own thread: the server, the one client, the session and the
// frame clock.
struct FrameServer::Worker {
    QThread thread;
    QObject* context = nullptr;  // parent of the Qt objects, on `thread`
    QWebSocketServer* server = nullptr;
    // The one accepted socket. While it is null, the origin check and accept still admit a
    // connection and tick sends nothing.
    QWebSocket* client = nullptr;
    QTimer* clock = nullptr;
    std::unique_ptr<ShareSession> session;
    FrameServerOptions options;
    // The path a client must present after the slash. start sets it before the thread listens, and
    // it is only read afterwards.
    std::string secret;
    // Atomic because finished() reads it on the owner's thread while the worker thread sets it.
    std::atomic<bool> finished{false};

    // exchange lets only the first caller stop the clock, the session, the listener and the
    // client, so a disconnect that follows the server's own close does nothing more. The close
    // reason is cut to its first 100 QChars.
    void finish(uint16_t code, const std::string& reason) {
        if (finished.exchange(true)) return;
        if (clock) clock->stop();
        if (session) session->stop();
        if (server) server->close();
        if (client) client->close(QWebSocketProtocol::CloseCode(code), QString::fromStdString(reason).left(100));
    }

    // On the thread: listens, returns the port (0 on failure).
    uint16_t listen() {
        // Parented to context, so deleting context in the destructor frees it together with the
        // clock and the client.
        server = new QWebSocketServer(QStringLiteral("qorvel-share"), QWebSocketServer::NonSecureMode, context);
        server->setMaxPendingConnections(1);
        QObject::connect(server, &QWebSocketServer::originAuthenticationRequired, context,
                         [this](QWebSocketCorsAuthenticator* auth) {
                             // The handshake is refused once a client exists or when the origin
                             // differs from allowed_origin; accept checks the origin again for
                             // each socket.
                             auth->setAllowed(!client && auth->origin().toStdString() == options.allowed_origin);
                         });
        QObject::connect(server, &QWebSocketServer::newConnection, context, [this] { accept(); });
        // Port 0 lets the OS choose a free port, which serverPort then reports. A failed listen
        // returns 0, and start turns that into an error.
        if (!server->listen(QHostAddress::LocalHost, 0)) return 0;
        // If nobody has claimed the secret by connect_timeout, the share ends with kCloseNoClient,
        // and accept refuses any later socket because finished is set.
        QTimer::singleShot(options.connect_timeout, context, [this] {
            if (!client) finish(kCloseNoClient, "nobody connected to the share");
        });
        clock = new QTimer(context);
        // The clock is set up now so accept can start it at once; PreciseTimer keeps its interval
        // close to the session's frame interval.
        clock->setTimerType(Qt::PreciseTimer);
        clock->setInterval(std::chrono::duration_cast<std::chrono::milliseconds>(session->frame_interval()));
        QObject::connect(clock, &QTimer::timeout, context, [this] { tick(); });
        return server->serverPort();
    }

    void accept() {
        // Drains every pending socket. Any socket that fails a check is aborted and deleted later,
        // and the listener stays open for the real page.
        while (QWebSocket* s = server->nextPendingConnection()) {
            const std::string path = s->requestUrl().path().toStdString();
            // The path must be exactly '/' plus the secret: a 64-digit secret needs a 65-character
            // path, so a bare '/' or a path with an extra character fails before any comparison.
            const bool ok = !client && !finished && path.size() == secret.size() + 1 && path[0] == '/' &&
                            same_secret(std::string_view(path).substr(1), secret) &&
                            s->origin().toStdString() == options.allowed_origin;
            if (!ok) {
                s->abort();
                s->deleteLater();
                continue;
            }
            // The secret is spent: nobody else may connect.
            client = s;
            // Reparented so it lives and dies with context on the worker thread.
            s->setParent(context);
            // Closing the listener makes the secret single-use: no further connection is taken,
            // whatever path it presents.
            server->close();
            // A client that goes away ends the whole share with kCloseStopped.
            QObject::connect(s, &QWebSocket::disconnected, context, [this] { finish(kCloseStopped, ""); });
            clock->start();
            // Sends the first frame now instead of one interval later.
            tick();
        }
    }

    void tick() {
        // Nothing is sent after finish or before a client exists. The backlog limit below is one
        // frame's planes: for a 1920x1080 profile that is 1920*1080*3/2 = 3,110,400 bytes.
        if (finished || !client) return;
        // A page that falls behind gets fewer frames, not older ones: skip
        // this tick while more than one full frame is still queued.
        if (client->bytesToWrite() > qint64(session->profile().width) * session->profile().height * 3 / 2) return;
        // Stamped on the system clock, which the page shares, before the grab.
        const auto now = std::chrono::system_clock::now().time_since_epoch();
        // A null frame with no error means there is nothing to send on this tick: no picture, or a
        // still picture that is not yet due again.
        auto frame = session->next_frame(uint64_t(std::chrono::duration_cast<std::chrono::microseconds>(now).count()));
        // An ended session means the capture source is gone (kCloseSourceGone); any other failure
        // closes with kCloseStopped. In both cases the session's reason goes to the page.
        if (!frame)
            return finish(session->state() == ShareSession::State::ended ? kCloseSourceGone : kCloseStopped,
                          frame.error());
        if (!*frame) return;
        const auto bytes = (*frame)->message();
        // fromRawData wraps the session's buffer without copying it.
        client->sendBinaryMessage(
            QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())));
    }
};

// Needs a QCoreApplication because the worker's objects run on Qt event loops. The error path here
// returns before any thread is created.
Result<std::unique_ptr<FrameServer>> FrameServer::start(std::unique_ptr<ShareSession> session,
                                                        FrameServerOptions options) {
    if (!QCoreApplication::instance()) return err("the share needs the application's event loop");
    std::unique_ptr<FrameServer> fs(new FrameServer);
    fs->worker_ = std::make_unique<Worker>();
    Worker* w = fs->worker_.get();
    w->session = std::move(session);
    w->options = std::move(options);
    w->secret = random_secret();
    w->thread.setObjectName(QStringLiteral("share"));
    // Created without a parent and moved before the thread starts, so every object later parented
    // to it belongs to the worker thread.
    w->context = new QObject;
    w->context->moveToThread(&w->thread);
    w->thread.start();
    uint16_t port = 0;
    // BlockingQueuedConnection runs listen on the worker thread and waits for it, so port is
    // written before this thread reads it.
    QMetaObject::invokeMethod(
        w->context, [&] { port = w->listen(); }, Qt::BlockingQueuedConnection);
    // Returning destroys fs, and its destructor shuts down the thread that was already started.
    if (port == 0) return err("cannot listen on 127.0.0.1 for the share");
    fs->port_ = port;
    fs->url_ = "ws://127.0.0.1:" + std::to_string(port) + "/" + w->secret;
    return fs;
}

// Teardown runs on the worker thread while this thread waits. finish sends the close, flush pushes
// it out, and deleting context frees the server, clock and client, which is why the raw pointers
// are nulled. Only then is the thread quit and joined.
FrameServer::~FrameServer() {
    if (!worker_) return;
    Worker* w = worker_.get();
    if (w->context) {
        QMetaObject::invokeMethod(
            w->context,
            [w] {
                w->finish(kCloseStopped, "the share was stopped");
                if (w->client) w->client->flush();
                delete w->context;
                w->context = nullptr;
                w->client = nullptr;
                w->server = nullptr;
                w->clock = nullptr;
            },
            Qt::BlockingQueuedConnection);
    }
    w->thread.quit();
    w->thread.wait();
}

bool FrameServer::finished() const { return worker_->finished; }

namespace {

// Guards g_share, which holds at most one running share for the whole process.
std::mutex g_mutex;
std::unique_ptr<FrameServer> g_share;

}  // namespace

namespace {

// Starts the frame socket of an answered question.
Result<Json> serve_share(std::unique_ptr<ShareSession> session, const std::string& source_id) {
    // The profile is copied out before session is moved into the server.
    const ShareProfile profile = session->profile();
    const auto s = csp::build_settings();
    FrameServerOptions options;
    // Only a page served from the app's own scheme and host may connect.
    options.allowed_origin = s.app_scheme + "://" + s.app_host;
    std::lock_guard lock(g_mutex);
    // Any earlier share is destroyed first, which closes its page with kCloseStopped, so two
    // shares never run at once.
    g_share.reset();
    auto server = FrameServer::start(std::move(session), options);
    if (!server) return err(server.error());
    g_share = std::move(*server);
    // The static initialiser connects the quit hook only once; on aboutToQuit the share is torn
    // down under the same mutex.
    static const bool hooked = [] {
        QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, [] {
            std::lock_guard l(g_mutex);
            g_share.reset();
        });
        return true;
    }();
    (void)hooked;
    // Gives the page the secret URL and the chosen profile's limits. sourceKind comes only from
    // the id's prefix.
    return Json{{"url", g_share->url()},
                {"width", profile.width},
                {"height", profile.height},
                {"fps", profile.fps},
                {"sourceKind", source_id.starts_with("window:") ? "window" : "screen"}};
}

}  // namespace

// Checks the ids and opens the capture before anything is asked, then names the source for the
// dialog. done receives either an error or, once the user allows, serve_share's reply.
void start_native_share(fw::AppHandle& app, std::string_view source_id, std::string_view profile_id,
                        std::function<void(Result<Json>)> done) {
    auto session = open_share_session(source_id, profile_id);
    if (!session) return done(err(session.error()));
    const auto source = parse_share_source(source_id);  // valid: the session is open
    // The user sees what is about to be sent, by its name, before anything is.
    auto capture = platform::open_screen_capture();
    auto name = share_source_name(*capture, *source);
    if (!name) return done(err(name.error()));
    static bool asking = false;  // one question at a time
    // A second request while a dialog is open fails instead of stacking dialogs.
    if (asking) return done(err("another share is waiting for the user's answer"));
    asking = true;
    const auto consent = share_consent(source->kind, *name);
    // The answer comes from the event loop: the session waits for it here (a function must be copyable).
    auto held = std::make_shared<std::unique_ptr<ShareSession>>(std::move(*session));
    app.ask(consent.title, consent.question, [held, id = std::string(source_id), done = std::move(done)](bool allowed) {
        // Cleared whatever the answer is, so a refusal lets the next request ask again.
        asking = false;
        if (!allowed) return done(err(kShareRefused));
        done(serve_share(std::move(*held), id));
    });
}

// Destroys the current share if there is one; with no share it still succeeds.
Status stop_native_share() {
    std::lock_guard lock(g_mutex);
    g_share.reset();
    return {};
}

}  // namespace qorvel::share
