// Serving cost of the embedded assets: lookup, whole-file decompression and,
// for the page, the policy element.
#include <benchmark/benchmark.h>

#include "qorvel/core/assets.h"
#include "qorvel/core/csp.h"

using namespace qorvel;

static const assets::Entry* largest() {
    const auto& t = assets::embedded();
    const assets::Entry* best = nullptr;
    for (size_t i = 0; i < t.count; ++i)
        if (!best || t.entries[i].original_size > best->original_size) best = &t.entries[i];
    return best;
}

static void BM_ServeLargestAsset(benchmark::State& state) {
    const auto& t = assets::embedded();
    const assets::Entry* e = largest();
    std::string key(e->key);
    for (auto _ : state) {
        const assets::Entry* found = assets::resolve(t, key);
        auto bytes = assets::decompress(*found);
        benchmark::DoNotOptimize(bytes);
    }
    state.SetLabel(key + " " + std::to_string(e->original_size) + " B from " + std::to_string(e->size) + " B");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * e->original_size));
}
BENCHMARK(BM_ServeLargestAsset)->Unit(benchmark::kMicrosecond);

static void BM_ServePage(benchmark::State& state) {
    const auto& t = assets::embedded();
    const std::string policy = csp::build_policy(csp::build_settings());
    for (auto _ : state) {
        const assets::Entry* e = assets::resolve(t, "/");
        auto bytes = assets::decompress(*e);
        auto page = assets::with_policy_meta(*bytes, csp::with_script_hashes(policy, assets::script_hashes(t, e->key)));
        benchmark::DoNotOptimize(page);
    }
}
BENCHMARK(BM_ServePage)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
