// SIMD frame conversion against the scalar routine on every target this
// processor runs: same planes, bit for bit, for any frame and size.
#include <hwy/targets.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz_check.h"
#include "qorvel/capture/frame_convert.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace qorvel::capture;
    if (size < 2) return 0;
    // Two bytes pick the size (up to 256 x 32, even or odd), the rest fills
    // the frame, repeated as needed.
    const uint32_t w = uint32_t(data[0]) + 1, h = uint32_t(data[1] % 32) + 1;
    std::vector<uint8_t> frame(size_t(w) * h * 4);
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = size > 2 ? data[2 + i % (size - 2)] : uint8_t(i);
    const size_t luma = size_t(w) * h, chroma = size_t(w / 2) * (h / 2);
    std::vector<uint8_t> ys(luma), us(chroma), vs(chroma);
    const bool ok = bool(rgba_to_i420_scalar(frame, w, h, ys, us, vs));
    static const std::vector<int64_t> targets = [] {
        auto t = rgba_to_i420_targets();
        t.push_back(0);
        return t;
    }();
    for (int64_t target : targets) {
        hwy::SetSupportedTargetsForTest(target);
        std::vector<uint8_t> y(luma), u(chroma), v(chroma);
        FUZZ_CHECK(bool(rgba_to_i420(frame, w, h, y, u, v)) == ok);
        if (ok) FUZZ_CHECK(y == ys && u == us && v == vs);
    }
    hwy::SetSupportedTargetsForTest(0);
    return 0;
}
