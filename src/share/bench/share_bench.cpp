// One screen-share frame of a 1920x1080 window at 1080p30, in the shell's own
// process: capture and conversion alone (of the first monitor too), and
// capture, conversion and the loopback WebSocket to a client, timed from the
// capture stamp in the frame's header to the client holding the whole message.
// Needs an X server; the window is the capture test window repainting itself
// 30 times a second.
#include <benchmark/benchmark.h>
#include <time.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QProcess>
#include <QTimer>
#include <QWebSocket>

#include <chrono>
#include <cstring>
#include <string>

#include "qorvel/share/share_session.h"
#include "qorvel/core/csp.h"
#include "qorvel/share/frame_server.h"

namespace {

using namespace qorvel;

std::string g_window;  // "window:<id>"

uint64_t now_us() {
    return uint64_t(
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count());
}

double cpu_seconds(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// Capture of the window and I420, no transport.
void BM_ShareWindowFrame(benchmark::State& st) {
    auto session = share::open_share_session(g_window, "1080p30");
    if (!session) return st.SkipWithError(session.error().c_str());
    uint64_t t = now_us();
    for (auto _ : st) {
        // A second apart: a picture like the last one is returned too.
        auto f = (*session)->next_frame(t += share::ShareSession::kStillRepeatUs);
        if (!f || !*f) return st.SkipWithError(f ? "no picture" : f.error().c_str());
        benchmark::DoNotOptimize((*f)->bytes.data());
        st.SetLabel(std::to_string((*f)->width) + "x" + std::to_string((*f)->height));
    }
}
BENCHMARK(BM_ShareWindowFrame)->Unit(benchmark::kMillisecond);

// One frame of a screen share of the first monitor at 1080p30: capture
// through the reused shared-memory segment, then I420 (scaled down first when
// the monitor is larger than the profile).
void BM_ShareSessionFrame(benchmark::State& st) {
    auto session = share::open_share_session("screen:0", "1080p30");
    if (!session) {
        st.SkipWithError(session.error().c_str());
        return;
    }
    uint64_t t = 0;
    for (auto _ : st) {
        auto f = (*session)->next_frame(t += share::ShareSession::kStillRepeatUs);  // a still screen too
        if (!f || !*f) {
            st.SkipWithError(f ? "no picture" : f.error().c_str());
            return;
        }
        benchmark::DoNotOptimize((*f)->bytes.data());
        st.SetLabel(std::to_string((*f)->width) + "x" + std::to_string((*f)->height));
    }
}
BENCHMARK(BM_ShareSessionFrame)->Unit(benchmark::kMillisecond);

// Capture, I420 and the loopback WebSocket at the profile's pace. The time of
// an iteration is the frame's age when the client has it. "shell_cpu/frame_ms"
// is the CPU time of everything but the client's thread (the share's thread:
// capture, I420, sending), "client_cpu/frame_ms" the client's (receiving).
void BM_ShareFrameTransport(benchmark::State& st) {
    auto session = share::open_share_session(g_window, "1080p30");
    if (!session) return st.SkipWithError(session.error().c_str());
    const auto s = csp::build_settings();
    const QString origin = QString::fromStdString(s.app_scheme + "://" + s.app_host);
    share::FrameServerOptions options;
    options.allowed_origin = origin.toStdString();
    auto server = share::FrameServer::start(std::move(*session), options);
    if (!server) return st.SkipWithError(server.error().c_str());

    QWebSocket client(origin);
    uint64_t frames = 0, age_us = 0, bytes = 0, until = 0;
    QEventLoop loop;
    QObject::connect(&client, &QWebSocket::binaryMessageReceived, [&](const QByteArray& m) {
        if (m.size() < 16) return;
        uint64_t stamp = 0;
        std::memcpy(&stamp, m.constData() + 8, 8);  // little-endian on this machine
        age_us = now_us() - stamp;
        bytes = uint64_t(m.size());
        if (++frames >= until) loop.quit();
    });
    QObject::connect(&client, &QWebSocket::disconnected, &loop, &QEventLoop::quit);
    client.open(QUrl(QString::fromStdString((*server)->url())));
    QTimer stall;  // a stalled share ends the wait
    stall.setSingleShot(true);
    QObject::connect(&stall, &QTimer::timeout, &loop, &QEventLoop::quit);
    auto wait_frames = [&](uint64_t n) {
        until = n;
        stall.start(2000);
        loop.exec();
        stall.stop();
    };
    wait_frames(10);  // connected and warm
    if ((*server)->finished()) return st.SkipWithError("the share ended");
    const double all0 = cpu_seconds(CLOCK_PROCESS_CPUTIME_ID), client0 = cpu_seconds(CLOCK_THREAD_CPUTIME_ID);
    uint64_t done = 0;
    for (auto _ : st) {
        const uint64_t want = frames + 1;
        wait_frames(want);
        if (frames < want) return st.SkipWithError("the share stalled or ended");
        st.SetIterationTime(double(age_us) / 1e6);
        ++done;
    }
    const double receiving = cpu_seconds(CLOCK_THREAD_CPUTIME_ID) - client0;
    const double all = cpu_seconds(CLOCK_PROCESS_CPUTIME_ID) - all0;
    const double per = 1000.0 / double(done ? done : 1);
    st.counters["shell_cpu/frame_ms"] = (all - receiving) * per;
    st.counters["client_cpu/frame_ms"] = receiving * per;
    st.counters["bytes/frame"] = double(bytes);
    client.close();
}
BENCHMARK(BM_ShareFrameTransport)->UseManualTime()->Iterations(300)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QProcess window;
    window.start(QStringLiteral(QORVEL_TEST_WINDOW),
                 {QStringLiteral("Share benchmark"), QStringLiteral("1920"), QStringLiteral("1080"),
                  QStringLiteral("qorvel-bench"), QStringLiteral("000000"), QStringLiteral("moving")});
    if (!window.waitForReadyRead(5000)) {
        std::fprintf(stderr, "the test window did not start (is there an X server?)\n");
        return 1;
    }
    g_window = "window:" + std::to_string(std::stoul(window.readLine().trimmed().toStdString(), nullptr, 16));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    window.kill();
    window.waitForFinished(2000);
    return 0;
}
