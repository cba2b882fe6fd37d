/*
 * Tests FrameServer end to end over a real loopback WebSocket. FakeSource supplies a 64x36 picture
 * whose last pixel changes on every grab, Served starts a server on it, and Client records what a
 * page would receive and how it was closed. Each test spins the shared QCoreApplication's event
 * loop with spin_until until a condition holds, then checks the secret URL, the refusal of a wrong
 * path or origin, single use, the close codes when the source goes or the server is destroyed, and
 * the connect timeout.
 */
#include "qorvel/share/frame_server.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QWebSocket>

#include <deque>

namespace qorvel::share {
namespace {

constexpr const char* kOrigin = "qorvel-app://qorvel.localhost";

// One application for the whole test binary, since FrameServer::start refuses to run without one.
// argc and argv are static so they outlive the application object.
QCoreApplication& app() {
    static int argc = 1;
    static char name[] = "share_tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication a(argc, argv);
    return a;
}

// A 64x36 grey picture that changes on every grab; once `gone` is set, the
// source is gone.
struct FakeSource : platform::SourceCapture {
    std::vector<uint8_t> pixels = std::vector<uint8_t>(64 * 36 * 4, 120);
    std::shared_ptr<std::atomic<bool>> gone;
    explicit FakeSource(std::shared_ptr<std::atomic<bool>> g) : gone(std::move(g)) {}
    Result<platform::BgrxFrame> grab() override {
        if (*gone) return err("the shared window was closed");
        // Changing one byte per grab keeps frames flowing. Only the band holding the last rows
        // differs, so after the first message each one is a changed-rows message.
        ++pixels[pixels.size() - 4];  // the last pixel
        return platform::BgrxFrame{64, 36, pixels.data()};
    }
};

struct Served {
    std::shared_ptr<std::atomic<bool>> gone = std::make_shared<std::atomic<bool>>(false);
    std::unique_ptr<FrameServer> server;
    // The long default keeps the connect timeout out of the way of tests that do connect.
    explicit Served(std::chrono::milliseconds timeout = std::chrono::milliseconds(5000)) {
        app();
        // The shared flag lets a test make the source fail from outside after the session owns it.
        auto session = std::make_unique<ShareSession>(std::make_unique<FakeSource>(gone), *share_profile("1080p60"));
        auto s = FrameServer::start(std::move(session), FrameServerOptions{kOrigin, timeout});
        EXPECT_TRUE(s) << s.error();
        server = std::move(*s);
    }
};

// A client of the server: what it got and how it ended.
struct Client {
    QWebSocket socket;
    int frames = 0;
    QByteArray first, last;
    bool connected = false, closed = false;
    int close_code = 0;
    QString close_reason;
    // The origin given to QWebSocket is sent in the handshake, where the server compares it with
    // kOrigin.
    explicit Client(const QString& origin, const std::string& url) : socket(origin) {
        QObject::connect(&socket, &QWebSocket::connected, [this] { connected = true; });
        QObject::connect(&socket, &QWebSocket::binaryMessageReceived, [this](const QByteArray& m) {
            if (++frames == 1) first = m;
            last = m;
        });
        QObject::connect(&socket, &QWebSocket::disconnected, [this] {
            closed = true;
            close_code = socket.closeCode();
            close_reason = socket.closeReason();
        });
        socket.open(QUrl(QString::fromStdString(url)));
    }
};

// Runs the event loop until `done` or two seconds have passed.
template <typename F>
bool spin_until(F done) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < 2000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // Checks once more after the loop, so a condition met on the last slice still counts.
    return done();
}

TEST(FrameServerTest, ListensOnLoopbackUnderASecretPath) {
    Served s;
    const std::string prefix = "ws://127.0.0.1:" + std::to_string(s.server->port()) + "/";
    ASSERT_EQ(s.server->url().rfind(prefix, 0), 0u);
    // The secret path is 64 hex digits long.
    EXPECT_EQ(s.server->url().size(), prefix.size() + 64);
    Served other;
    // Each server draws its own secret.
    EXPECT_NE(other.server->url(), s.server->url());
}

TEST(FrameServerTest, RefusesClientsWithoutTheSecretOrFromAnotherOrigin) {
    Served s;
    const std::string url = s.server->url();
    const std::string base = url.substr(0, url.rfind('/') + 1);
    std::string wrong = url;
    // Flipping the last digit keeps the right length with a wrong secret, so the comparison itself
    // must reject it.
    wrong.back() = wrong.back() == '0' ? '1' : '0';
    // Four refusals: no secret, one wrong digit, a foreign origin and no origin at all.
    Client none(kOrigin, base), guessed(kOrigin, wrong), foreign("http://127.0.0.1:5173", url),
        no_origin(QString(), url);
    EXPECT_TRUE(spin_until([&] { return none.closed && guessed.closed && foreign.closed && no_origin.closed; }));
    for (Client* c : {&none, &guessed, &foreign, &no_origin}) EXPECT_EQ(c->frames, 0);
    // Refused sockets do not end the share; the listener stays open.
    EXPECT_FALSE(s.server->finished());

    // The page still gets in, and frames flow: header, then the planes; after
    // the first, only the band of rows with the changing pixel.
    Client page(kOrigin, url);
    ASSERT_TRUE(spin_until([&] { return page.frames >= 3; }));
    // The first message is whole: the header plus 64*36*3/2 = 3456 plane bytes.
    ASSERT_EQ(page.first.size(), qsizetype(kFrameHeaderBytes + 64 * 36 * 3 / 2));
    EXPECT_EQ(uint8_t(page.first[0]), 64);
    EXPECT_EQ(uint8_t(page.first[4]), 36);
    EXPECT_EQ(uint8_t(page.first[kFrameHeaderBytes]), 119);
    // Later messages carry one run, rows 32-35, so their size is the header, the count, one 8-byte
    // run and 4*64*3/2 plane bytes.
    EXPECT_EQ(page.last.size(), qsizetype(kFrameHeaderBytes + 4 + 8 + 4 * 64 * 3 / 2));
    EXPECT_EQ(uint8_t(page.last[7]), 0x80);  // the changed-rows flag in the height

    // Single use: with the page connected, the same secret opens nothing.
    Client again(kOrigin, url);
    // The listener closed when the page was accepted, so this socket never gets a frame.
    EXPECT_TRUE(spin_until([&] { return again.closed; }));
    EXPECT_FALSE(again.connected && again.frames > 0);
    EXPECT_EQ(again.frames, 0);
}

TEST(FrameServerTest, EndsTheConnectionWhenTheSourceGoesOrTheShareStops) {
    {
        Served s;
        Client page(kOrigin, s.server->url());
        ASSERT_TRUE(spin_until([&] { return page.frames >= 1; }));
        *s.gone = true;
        ASSERT_TRUE(spin_until([&] { return page.closed; }));
        // A vanished source closes with kCloseSourceGone, and grab's error becomes the close
        // reason.
        EXPECT_EQ(page.close_code, kCloseSourceGone);
        EXPECT_EQ(page.close_reason, QStringLiteral("the shared window was closed"));
        EXPECT_TRUE(s.server->finished());
    }
    {
        auto s = std::make_unique<Served>();
        Client page(kOrigin, s->server->url());
        ASSERT_TRUE(spin_until([&] { return page.frames >= 1; }));
        // Destroying the server closes the page with kCloseStopped.
        s.reset();
        ASSERT_TRUE(spin_until([&] { return page.closed; }));
        EXPECT_EQ(page.close_code, kCloseStopped);
    }
}

TEST(FrameServerTest, GivesUpWhenNobodyConnects) {
    // A 100 ms timeout ends the share with no client, and a client that arrives later gets
    // nothing.
    Served s(std::chrono::milliseconds(100));
    EXPECT_TRUE(spin_until([&] { return s.server->finished(); }));
    Client late(kOrigin, s.server->url());
    EXPECT_TRUE(spin_until([&] { return late.closed; }));
    EXPECT_EQ(late.frames, 0);
}

}  // namespace
}  // namespace qorvel::share
