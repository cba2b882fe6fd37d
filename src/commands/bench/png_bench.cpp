// PNG encoding of a full-HD RGBA frame, as an instant clip does it.
#include <benchmark/benchmark.h>

#include <random>

#include "qorvel/commands/system.h"

namespace {

using qorvel::platform::RgbaImage;

// A desktop-like frame: flat panels, gradients and some noisy areas.
RgbaImage desktop_frame() {
    // 1920 × 1080 × 4 = 8,294,400 bytes of RGBA.
    RgbaImage img{1920, 1080, std::vector<uint8_t>(1920u * 1080u * 4u)};
    // A fixed seed makes every run encode identical pixels, so PNG sizes and timings can be
    // compared.
    std::mt19937 rng(42);
    for (uint32_t y = 0; y < img.height; ++y)
        for (uint32_t x = 0; x < img.width; ++x) {
            uint8_t* p = &img.rgba[(size_t(y) * img.width + x) * 4];
            if (y < 40) {
                p[0] = 30, p[1] = 32, p[2] = 38;
            } else if (x < 300) {
                p[0] = 47, p[1] = 49, p[2] = 54;
            } else if (y > 700 && x > 1200) {
                // Random bytes over rows 701–1079 and columns 1201–1919 compress poorly.
                p[0] = static_cast<uint8_t>(rng()), p[1] = static_cast<uint8_t>(rng()),
                p[2] = static_cast<uint8_t>(rng());  // a photo or video area
            } else {
                // x / 8 peaks at 239 and y / 5 at 215, so both fit a byte without wrapping.
                p[0] = static_cast<uint8_t>(x / 8), p[1] = static_cast<uint8_t>(y / 5), p[2] = 128;
            }
            p[3] = 255;
        }
    return img;
}

void BM_EncodePng1080p(benchmark::State& state) {
    RgbaImage img = desktop_frame();
    size_t bytes = 0;
    for (auto _ : state) {
        auto png = qorvel::commands::encode_png_rgba(img);
        if (!png) state.SkipWithError(png.error().c_str());
        bytes = png->size();
        benchmark::DoNotOptimize(bytes);
    }
    // Size of the last encoding, reported beside the timing.
    state.counters["png_bytes"] = static_cast<double>(bytes);
    // Throughput is counted in raw RGBA input bytes, not PNG output.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(img.rgba.size()));
}
// At least two seconds of runs.
BENCHMARK(BM_EncodePng1080p)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
