// The conversion where Highway is not built (the mingw-w64 cross build): the
// reference blocks row pair by row pair, bit for bit the same result.
#include "i420_block.h"
#include "qorvel/capture/frame_convert.h"

namespace qorvel::capture {

namespace detail {
void rgba_to_i420_simd_unchecked(const uint8_t* frame, uint32_t width, uint32_t height, uint8_t* y, uint8_t* u,
                                 uint8_t* v) {
    const size_t stride = size_t(width) * 4;
    for (uint32_t row = 0; row < height; row += 2)
        convert_blocks(frame + row * stride, frame + (row + 1) * stride, 0, width, y + size_t(row) * width,
                       y + size_t(row + 1) * width, u + size_t(row / 2) * (width / 2),
                       v + size_t(row / 2) * (width / 2));
}
}  // namespace detail

const char* rgba_to_i420_target() { return "scalar"; }
std::vector<int64_t> rgba_to_i420_targets() { return {}; }

}  // namespace qorvel::capture
