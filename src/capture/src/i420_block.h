#pragma once
// One 2x2 block of the reference conversion; shared by the scalar routine and
// the SIMD routines' row tails.
#include <cstddef>
#include <cstdint>

namespace qorvel::capture::detail {

inline uint8_t luma(int b, int g, int r) { return uint8_t(((25 * b + 129 * g + 66 * r + 128) >> 8) + 16); }

// Blocks at even columns [x_begin, width) of the row pair starting at row0.
inline void convert_blocks(const uint8_t* row0, const uint8_t* row1, uint32_t x_begin, uint32_t width, uint8_t* y0,
                           uint8_t* y1, uint8_t* u, uint8_t* v) {
    for (uint32_t x = x_begin; x < width; x += 2) {
        const uint8_t* p00 = row0 + size_t(x) * 4;
        const uint8_t* p01 = p00 + 4;
        const uint8_t* p10 = row1 + size_t(x) * 4;
        const uint8_t* p11 = p10 + 4;
        y0[x] = luma(p00[0], p00[1], p00[2]);
        y0[x + 1] = luma(p01[0], p01[1], p01[2]);
        y1[x] = luma(p10[0], p10[1], p10[2]);
        y1[x + 1] = luma(p11[0], p11[1], p11[2]);
        const int32_t b = (p00[0] + p01[0] + p10[0] + p11[0]) >> 2;
        const int32_t g = (p00[1] + p01[1] + p10[1] + p11[1]) >> 2;
        const int32_t r = (p00[2] + p01[2] + p10[2] + p11[2]) >> 2;
        u[x / 2] = uint8_t(((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128);
        v[x / 2] = uint8_t(((112 * r - 94 * g - 18 * b + 128) >> 8) + 128);
    }
}

// Rows [0, height) in pairs; sizes already checked.
void rgba_to_i420_simd_unchecked(const uint8_t* frame, uint32_t width, uint32_t height, uint8_t* y, uint8_t* u,
                                 uint8_t* v);

}  // namespace qorvel::capture::detail
