/*
 * Composites a premultiplied ARGB pointer shape onto a BGRX or RGBX picture, clipped to the
 * picture, and leaves each pixel's fourth byte unchanged.
 */
#include "pointer_blend.h"

#include <algorithm>

namespace qorvel::platform {
namespace {

// s + d * (255 - a) / 255, rounded; a premultiplied colour above its alpha
// (a malformed shape) saturates instead of wrapping.
inline uint8_t over(uint32_t s, uint32_t d, uint32_t inv_a) {
    // Divides by 255 with rounding. For d = 200 and inv_a = 128: t = 25728, and (25728 + 100) >> 8
    // = 100, which matches 25600 / 255 = 100.4 rounded.
    const uint32_t t = d * inv_a + 128;
    return uint8_t(std::min<uint32_t>(s + ((t + (t >> 8)) >> 8), 255));
}

}  // namespace

bool blend_pointer(uint8_t* picture, uint32_t width, uint32_t height, size_t stride, PixelOrder order,
                   const PointerImage& pointer, int64_t x, int64_t y) {
    if (!picture || !pointer.argb) return false;
    // Clips to the picture. The int64 arithmetic keeps x + width from overflowing for negative or
    // very large positions.
    const int64_t x0 = std::max<int64_t>(x, 0), y0 = std::max<int64_t>(y, 0);
    const int64_t x1 = std::min<int64_t>(x + int64_t(pointer.width), width);
    const int64_t y1 = std::min<int64_t>(y + int64_t(pointer.height), height);
    // No overlap: for example, a pointer 32 wide at x = -32 gives x1 = 0, which is not above x0.
    if (x1 <= x0 || y1 <= y0) return false;
    // Byte offsets of red and blue in the picture's pixels.
    const int r_at = order == PixelOrder::bgrx ? 2 : 0, b_at = 2 - r_at;
    for (int64_t row = y0; row < y1; ++row) {
        // Reading starts at the clipped corner, so a pointer at x = -5 starts at its sixth column.
        const uint32_t* src = pointer.argb + size_t(row - y) * pointer.width + size_t(x0 - x);
        uint8_t* dst = picture + size_t(row) * stride + size_t(x0) * 4;
        for (int64_t col = x0; col < x1; ++col, ++src, dst += 4) {
            const uint32_t p = *src, a = p >> 24;
            // Skips only words that are entirely zero. A zero-alpha word that has colour still
            // adds that colour, because inv is 255.
            if (a == 0 && (p & 0xFFFFFFu) == 0) continue;
            const uint32_t r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
            // An opaque pixel replaces the destination outright.
            if (a == 255) {
                dst[r_at] = uint8_t(r), dst[1] = uint8_t(g), dst[b_at] = uint8_t(b);
                continue;
            }
            const uint32_t inv = 255 - a;
            dst[r_at] = over(r, dst[r_at], inv);
            dst[1] = over(g, dst[1], inv);
            dst[b_at] = over(b, dst[b_at], inv);
        }
    }
    return true;
}

}  // namespace qorvel::platform
