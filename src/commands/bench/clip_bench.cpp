// The instant clip's steps on the display of $DISPLAY (skipped without one):
// opening the capture and listing the monitors, one capture of the first
// monitor, the whole command into a temporary folder (its reply written to
// JSON text), and the Base64 and a Json reply's text of a clip-sized PNG
// (the command writes its text directly instead).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>
#include <string>

#include "qorvel/commands/system.h"
#include "qorvel/core/base64.h"
#include "qorvel/platform/capture.h"
#include "screen_frames.h"

namespace {

using namespace qorvel;

// A busy Xvfb refuses a connection now and then: try a few times.
std::unique_ptr<platform::ScreenCapture> open_capture(std::vector<platform::MonitorHandle>& monitors) {
    for (int attempt = 0; attempt < 5; ++attempt) {
        auto capture = platform::open_screen_capture();
        if (auto m = capture->list_monitors(); m && !m->empty()) {
            monitors = *m;
            return capture;
        }
    }
    return nullptr;
}

void BM_ClipOpenCapture(benchmark::State& st) {
    for (auto _ : st) {
        std::vector<platform::MonitorHandle> monitors;
        auto capture = open_capture(monitors);
        if (!capture) {
            st.SkipWithError("no X display");
            return;
        }
        benchmark::DoNotOptimize(capture.get());
    }
}
BENCHMARK(BM_ClipOpenCapture)->Unit(benchmark::kMillisecond);

void BM_ClipCaptureMonitor(benchmark::State& st) {
    std::vector<platform::MonitorHandle> monitors;
    auto capture = open_capture(monitors);
    if (!capture) {
        st.SkipWithError("no X display");
        return;
    }
    for (auto _ : st) {
        auto img = capture->capture_monitor(monitors.front());
        if (!img) {
            st.SkipWithError(img.error().c_str());
            return;
        }
        benchmark::DoNotOptimize(img->rgba.data());
    }
}
BENCHMARK(BM_ClipCaptureMonitor)->Unit(benchmark::kMillisecond);

// Arg 0: a new capture for each clip; 1: one kept open, as the command does.
void BM_ClipWhole(benchmark::State& st) {
    const auto folder = std::filesystem::temp_directory_path() / ("qorvel-clip-bench-" + std::to_string(getpid()));
    std::unique_ptr<platform::ScreenCapture> kept;
    for (auto _ : st) {
        std::vector<platform::MonitorHandle> monitors;
        if (!kept || !st.range(0)) kept = open_capture(monitors);
        if (!kept) {
            st.SkipWithError("no X display");
            break;
        }
        commands::ClipEnv env;
        env.capture = kept.get();
        env.folder = folder;
        auto clip = commands::save_instant_clip(env);
        if (!clip) {
            st.SkipWithError(clip.error().c_str());
            break;
        }
        benchmark::DoNotOptimize(clip->text.data());
        st.PauseTiming();
        std::filesystem::remove_all(folder);
        st.ResumeTiming();
    }
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_ClipWhole)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Arg: PNG bytes (an ordinary and a busy 1080p screen).
std::string png_of(size_t bytes) {
    std::string png(bytes, '\0');
    std::mt19937 rng(3);
    for (auto& c : png) c = char(rng());
    return png;
}

void BM_ClipBase64(benchmark::State& st) {
    const std::string png = png_of(size_t(st.range(0)));
    for (auto _ : st) {
        std::string b64 = qorvel::base64_encode(png);
        benchmark::DoNotOptimize(b64.data());
    }
    st.SetBytesProcessed(int64_t(st.iterations()) * st.range(0));
}
BENCHMARK(BM_ClipBase64)->Arg(200000)->Arg(3400000)->Unit(benchmark::kMillisecond);

void BM_ClipReplyText(benchmark::State& st) {
    const std::string png = png_of(size_t(st.range(0)));
    for (auto _ : st) {
        Json clip = Json::object();
        clip["filePath"] = "/home/user/Videos/Qorvel_Clips/Qorvel_Clip_1700000000.png";
        clip["fileName"] = "Qorvel_Clip_1700000000.png";
        clip["dataUrl"] = "data:image/png;base64," + qorvel::base64_encode(png);
        clip["sizeBytes"] = uint64_t(png.size());
        std::string text = clip.dump();
        benchmark::DoNotOptimize(text.data());
    }
}
BENCHMARK(BM_ClipReplyText)->Arg(200000)->Arg(3400000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
