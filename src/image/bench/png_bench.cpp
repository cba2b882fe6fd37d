// PNG encoding of a full-HD screen, as an instant clip does it: the clip's
// encoder against libspng with its defaults (RGBA, zlib level 6, filtered
// strategy, adaptive filters), on a synthetic desktop frame and on real
// screens.
//
// QORVEL_PNG_FRAMES=a.png:b.png adds the pictures in those files (clips taken
// on a real screen, e.g. by bench/clip.py --keep). QORVEL_PNG_SWEEP=1 also
// runs every colour type x filter x level of the clip's encoder on each frame.
#include <benchmark/benchmark.h>
#include <spng.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "qorvel/image/png.h"
#include "screen_frames.h"

namespace {

using qorvel::image::PngFilter;
using qorvel::image::PngSettings;
using qorvel::platform::RgbaImage;

// Loads a PNG file as 8-bit RGBA through libspng. A missing or empty file reads as no bytes and
// gives false, and a header or decode error also gives false.
bool read_png(const std::string& path, RgbaImage& out) {
    std::ifstream f(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    if (bytes.empty()) return false;
    // The decoder context is freed by the unique_ptr on every return path.
    std::unique_ptr<spng_ctx, decltype(&spng_ctx_free)> ctx(spng_ctx_new(0), spng_ctx_free);
    spng_set_png_buffer(ctx.get(), bytes.data(), bytes.size());
    spng_ihdr ihdr{};
    size_t size = 0;
    if (spng_get_ihdr(ctx.get(), &ihdr) || spng_decoded_image_size(ctx.get(), SPNG_FMT_RGBA8, &size)) return false;
    out.width = ihdr.width;
    out.height = ihdr.height;
    out.rgba.resize(size);
    return spng_decode_image(ctx.get(), out.rgba.data(), size, SPNG_FMT_RGBA8, 0) == 0;
}

struct Frame {
    std::string name;
    RgbaImage image;
};

// Built once, on the first call: the synthetic desktop frame first, then each readable file from
// QORVEL_PNG_FRAMES in list order. A frame's name is the text after the last slash, or the whole
// path when there is none, since npos + 1 wraps to 0.
std::vector<Frame>& frames() {
    static std::vector<Frame> all = [] {
        std::vector<Frame> v{{"synthetic", qorvel::test::desktop_frame()}};
        if (const char* list = std::getenv("QORVEL_PNG_FRAMES")) {
            std::stringstream ss(list);
            for (std::string path; std::getline(ss, path, ':');) {
                Frame f{path.substr(path.find_last_of('/') + 1), {}};
                if (read_png(path, f.image))
                    v.push_back(std::move(f));
                else
                    std::fprintf(stderr, "png_bench: cannot read %s\n", path.c_str());
            }
        }
        return v;
    }();
    return all;
}

// Times the clip's encoder. png_bytes reports the last iteration's output size, and processed
// bytes count the raw RGBA input, so throughput compares across encoders. An encoder error stops
// the run with its message.
void encode(benchmark::State& state, const RgbaImage* img, PngSettings settings) {
    size_t bytes = 0;
    for (auto _ : state) {
        auto png = qorvel::image::encode_png(*img, settings);
        if (!png) {
            state.SkipWithError(png.error().c_str());
            return;
        }
        bytes = png->size();
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["png_bytes"] = static_cast<double>(bytes);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(img->rgba.size()));
}

// The reference: libspng's encoder with its defaults.
void encode_spng_defaults(benchmark::State& state, const RgbaImage* img) {
    size_t bytes = 0;
    for (auto _ : state) {
        // A new encoder context is made each iteration, so context setup is timed along with the
        // encode.
        std::unique_ptr<spng_ctx, decltype(&spng_ctx_free)> ctx(spng_ctx_new(SPNG_CTX_ENCODER), spng_ctx_free);
        spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1);
        spng_ihdr ihdr{};
        ihdr.width = img->width;
        ihdr.height = img->height;
        ihdr.bit_depth = 8;
        ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
        int rc = spng_set_ihdr(ctx.get(), &ihdr);
        if (!rc)
            rc = spng_encode_image(ctx.get(), img->rgba.data(), img->rgba.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
        // The buffer is taken only when encoding succeeded and is freed at once; rc, possibly set
        // by spng_get_png_buffer, decides the skip below.
        void* buf = rc ? nullptr : spng_get_png_buffer(ctx.get(), &bytes, &rc);
        std::free(buf);
        if (rc) {
            state.SkipWithError(spng_strerror(rc));
            return;
        }
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["png_bytes"] = static_cast<double>(bytes);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(img->rgba.size()));
}

// Pointers into the frames vector stay valid because the static vector is never changed after it
// is built.
void register_all() {
    for (const Frame& f : frames()) {
        const RgbaImage* img = &f.image;
        benchmark::RegisterBenchmark(("BM_EncodePng/" + f.name + "/spng_defaults").c_str(), encode_spng_defaults, img)
            ->Unit(benchmark::kMillisecond)
            ->MinTime(1.0);
        benchmark::RegisterBenchmark(("BM_EncodePng/" + f.name + "/clip").c_str(), encode, img, PngSettings{})
            ->Unit(benchmark::kMillisecond)
            ->MinTime(1.0);
    }
    // The band runs fix RGB-when-opaque and the Sub filter while varying level and thread count.
    // They use real time because the work also runs on other threads.
    for (const Frame& f : frames())
        for (int threads : {1, 4, 8})
            for (int level : {2, 3, 4, 5, 6}) {
                std::string name =
                    "BM_Bands/" + f.name + "/level:" + std::to_string(level) + "/threads:" + std::to_string(threads);
                benchmark::RegisterBenchmark(name.c_str(), encode, &f.image,
                                             PngSettings{true, PngFilter::sub, level, threads})
                    ->Unit(benchmark::kMillisecond)
                    ->UseRealTime()
                    ->MinTime(0.5);
            }
    // The sweep is registered only when QORVEL_PNG_SWEEP is set, whatever its value.
    if (!std::getenv("QORVEL_PNG_SWEEP")) return;
    // Indexed by the filter's enum value, so the order must stay none, sub, up.
    const char* filters[] = {"none", "sub", "up"};
    for (const Frame& f : frames())
        for (bool rgb : {false, true})
            for (auto filter : {PngFilter::none, PngFilter::sub, PngFilter::up})
                for (int level : {1, 2, 3, 4, 6, 9}) {
                    std::string name = "BM_Sweep/" + f.name + "/" + (rgb ? "rgb" : "rgba") + "/" +
                                       filters[int(filter)] + "/" + std::to_string(level);
                    // Threads stay at the default 0. Five fixed iterations keep the many sweep
                    // runs short.
                    benchmark::RegisterBenchmark(name.c_str(), encode, &f.image, PngSettings{rgb, filter, level})
                        ->Unit(benchmark::kMillisecond)
                        ->Iterations(5);
                }
}

}  // namespace

int main(int argc, char** argv) {
    // Initialize runs first so the benchmark flags are parsed and removed before registering and
    // running.
    benchmark::Initialize(&argc, argv);
    register_all();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
