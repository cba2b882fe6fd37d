// rgba_to_i420 (scalar, SIMD, libyuv's ARGBToI420 as the anchor) per frame,
// one desktop-source preview (scale + JPEG + Base64) per source size, and a
// capture of the first monitor of $DISPLAY through shared memory and over
// the socket (skipped without a display).
#include <benchmark/benchmark.h>
#include <hwy/targets.h>
#include <libyuv/convert.h>

#include <random>
#include <vector>

#include "qorvel/capture/frame_convert.h"
#include "qorvel/image/preview.h"
#include "qorvel/platform/capture.h"

namespace {

using namespace qorvel;

struct Frame {
    uint32_t w, h;
    std::vector<uint8_t> rgba, y, u, v;
    Frame(uint32_t w_, uint32_t h_)
        : w(w_), h(h_), rgba(size_t(w) * h * 4), y(size_t(w) * h), u(size_t(w / 2) * (h / 2)), v(u.size()) {
        std::mt19937 rng(7);
        for (auto& b : rgba) b = uint8_t(rng());
    }
};

void BM_Scalar(benchmark::State& st) {
    Frame f(uint32_t(st.range(0)), uint32_t(st.range(1)));
    for (auto _ : st) {
        benchmark::DoNotOptimize(capture::rgba_to_i420_scalar(f.rgba, f.w, f.h, f.y, f.u, f.v));
        benchmark::ClobberMemory();
    }
}

void BM_Simd(benchmark::State& st) {
    Frame f(uint32_t(st.range(0)), uint32_t(st.range(1)));
    st.SetLabel(capture::rgba_to_i420_target());
    for (auto _ : st) {
        benchmark::DoNotOptimize(capture::rgba_to_i420(f.rgba, f.w, f.h, f.y, f.u, f.v));
        benchmark::ClobberMemory();
    }
}

// Each SIMD target this machine runs, for comparison with the default pick.
void BM_SimdTarget(benchmark::State& st) {
    const auto targets = capture::rgba_to_i420_targets();
    if (size_t(st.range(2)) >= targets.size()) {
        st.SkipWithError("no such target");
        return;
    }
    hwy::SetSupportedTargetsForTest(targets[size_t(st.range(2))]);
    Frame f(uint32_t(st.range(0)), uint32_t(st.range(1)));
    st.SetLabel(capture::rgba_to_i420_target());
    for (auto _ : st) {
        benchmark::DoNotOptimize(capture::rgba_to_i420(f.rgba, f.w, f.h, f.y, f.u, f.v));
        benchmark::ClobberMemory();
    }
    hwy::SetSupportedTargetsForTest(0);
}

void BM_LibyuvARGBToI420(benchmark::State& st) {
    Frame f(uint32_t(st.range(0)), uint32_t(st.range(1)));
    const int w = int(f.w), h = int(f.h);
    for (auto _ : st) {
        benchmark::DoNotOptimize(
            libyuv::ARGBToI420(f.rgba.data(), w * 4, f.y.data(), w, f.u.data(), w / 2, f.v.data(), w / 2, w, h));
        benchmark::ClobberMemory();
    }
}

void BM_Preview(benchmark::State& st) {
    platform::RgbaImage src;
    src.width = uint32_t(st.range(0));
    src.height = uint32_t(st.range(1));
    src.rgba.resize(size_t(src.width) * src.height * 4);
    // A gradient: closer to a desktop than noise for the JPEG encoder.
    for (uint32_t y = 0; y < src.height; ++y)
        for (uint32_t x = 0; x < src.width; ++x) {
            uint8_t* p = &src.rgba[(size_t(y) * src.width + x) * 4];
            p[0] = uint8_t(x * 255 / src.width);
            p[1] = uint8_t(y * 255 / src.height);
            p[2] = uint8_t((x + y) & 0xFF);
            p[3] = 255;
        }
    const bool monitor = st.range(2) != 0;
    st.SetLabel(monitor ? "triangle (monitor)" : "box (window)");
    for (auto _ : st) {
        auto small = monitor ? image::resize_triangle(src, 320, 180) : image::thumbnail_box(src, 320, 180);
        std::string url = image::thumbnail_data_url(*small);
        benchmark::DoNotOptimize(url.data());
    }
}

#define FRAME_SIZES Args({1920, 1080})->Args({2560, 1440})->Unit(benchmark::kMillisecond)
#define CACHE_SIZES Args({512, 64})->Unit(benchmark::kMicrosecond)
BENCHMARK(BM_Scalar)->FRAME_SIZES;
BENCHMARK(BM_Simd)->FRAME_SIZES;
BENCHMARK(BM_LibyuvARGBToI420)->FRAME_SIZES;
// In-cache frames: conversion work without memory traffic.
BENCHMARK(BM_Scalar)->CACHE_SIZES;
BENCHMARK(BM_Simd)->CACHE_SIZES;
BENCHMARK(BM_LibyuvARGBToI420)->CACHE_SIZES;
BENCHMARK(BM_SimdTarget)->ArgsProduct({{1920}, {1080}, {0, 1, 2, 3, 4}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Preview)
    ->Args({1920, 1080, 1})
    ->Args({3840, 2160, 1})
    ->Args({1920, 1080, 0})
    ->Args({3840, 2160, 0})
    ->Unit(benchmark::kMillisecond);

// Arg 0: shared memory when the server offers it, 1: socket only.
void BM_CaptureMonitor(benchmark::State& st) {
    const auto transport =
        st.range(0) ? platform::CaptureTransport::socket_only : platform::CaptureTransport::automatic;
    // A busy Xvfb refuses a connection now and then: try a few times.
    std::unique_ptr<platform::ScreenCapture> capture;
    Result<std::vector<platform::MonitorHandle>> monitors = err("no X display");
    for (int attempt = 0; attempt < 5 && !monitors; ++attempt) {
        capture = platform::open_screen_capture(transport);
        monitors = capture->list_monitors();
    }
    if (!monitors || monitors->empty()) {
        st.SkipWithError("no X display");
        return;
    }
    for (auto _ : st) {
        auto img = capture->capture_monitor(monitors->front());
        if (!img) {
            st.SkipWithError(img.error().c_str());
            return;
        }
        benchmark::DoNotOptimize(img->rgba.data());
    }
}
BENCHMARK(BM_CaptureMonitor)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
