#pragma once
// Screen-like test pictures at full resolution, for the clip's encoder.
#include <cstdint>
#include <random>
#include <vector>

#include "qorvel/platform/image.h"

namespace qorvel::test {

// A desktop-like frame: flat panels, gradients and some noisy areas.
inline platform::RgbaImage desktop_frame() {
    platform::RgbaImage img{1920, 1080, std::vector<uint8_t>(1920u * 1080u * 4u)};
    std::mt19937 rng(42);
    for (uint32_t y = 0; y < img.height; ++y)
        for (uint32_t x = 0; x < img.width; ++x) {
            uint8_t* p = &img.rgba[(size_t(y) * img.width + x) * 4];
            if (y < 40) {
                p[0] = 30, p[1] = 32, p[2] = 38;
            } else if (x < 300) {
                p[0] = 47, p[1] = 49, p[2] = 54;
            } else if (y > 700 && x > 1200) {
                p[0] = static_cast<uint8_t>(rng()), p[1] = static_cast<uint8_t>(rng()),
                p[2] = static_cast<uint8_t>(rng());  // a photo or video area
            } else {
                p[0] = static_cast<uint8_t>(x / 8), p[1] = static_cast<uint8_t>(y / 5), p[2] = 128;
            }
            p[3] = 255;
        }
    return img;
}

// Screen-like pictures: flat panels with text-like strokes (an ordinary
// screen) or value noise in colour (a photo over the whole screen).
inline platform::RgbaImage screen_like(uint32_t w, uint32_t h, bool busy) {
    platform::RgbaImage img{w, h, std::vector<uint8_t>(size_t(w) * h * 4)};
    uint32_t seed = 7;
    auto rnd = [&] { return (seed = seed * 1103515245u + 12345u) >> 16; };
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            uint8_t* p = &img.rgba[(size_t(y) * w + x) * 4];
            if (busy) {
                // Smooth shading with grain, as in a photo.
                const uint32_t n = rnd();
                p[0] = uint8_t(x / 9 + y / 13 + (n & 15)), p[1] = uint8_t((x ^ y) / 7 + (n >> 4 & 15)),
                p[2] = uint8_t(y / 5 + (n >> 8 & 31));
            } else {
                const bool panel = x < w / 5, glyph = (y % 18 < 12) && ((x * 7 + y * 3) % 11 < 3) && x % 300 < 220;
                const uint8_t base = panel ? 43 : (y < 40 ? 30 : 54);
                p[0] = glyph ? 220 : base, p[1] = glyph ? 221 : uint8_t(base + 2),
                p[2] = glyph ? 225 : uint8_t(base + 6);
            }
            p[3] = 255;
        }
    return img;
}

}  // namespace qorvel::test
