/*
 * Tests blend_pointer, which draws a pointer image of ARGB words into a picture buffer of given
 * width, height, stride and byte order, returning whether anything was drawn. One test moves a 3x2
 * opaque pointer across, around and far off an 8x6 picture. It compares every byte with an
 * untouched copy, so only overlapped pixels may change and row padding must stay. Another test
 * checks the premultiplied-alpha arithmetic on single pixels in both byte orders. The last
 * requires that an empty shape or an empty picture draws nothing and returns false.
 */
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "pointer_blend.h"

namespace qorvel::platform {
namespace {

// A picture whose every pixel is told apart by its place, with a padded stride.
struct Picture {
    static constexpr uint32_t kW = 8, kH = 6;
    // Each row is 32 bytes of pixels plus 8 of padding, so stepping rows by width * 4 instead of
    // the stride lands on the wrong pixels.
    static constexpr size_t kStride = kW * 4 + 8;
    std::vector<uint8_t> px = std::vector<uint8_t>(kStride * kH);
    Picture() {
        // Filling with i * 7 + 1 (mod 256) makes neighbouring bytes differ, so a pixel taken from
        // the wrong place shows; byte 0 is 1, byte 1 is 8.
        for (size_t i = 0; i < px.size(); ++i) px[i] = uint8_t(i * 7 + 1);
    }
    const uint8_t* at(uint32_t x, uint32_t y) const { return px.data() + y * kStride + x * 4; }
};

TEST(PointerBlend, OnlyThePointersRectangleInsideThePictureChanges) {
    // A 3x2 pointer of opaque, distinct pixels.
    const std::array<uint32_t, 6> shape = {0xFF010203, 0xFF040506, 0xFF070809, 0xFF0A0B0C, 0xFF0D0E0F, 0xFF101112};
    const PointerImage pointer{3, 2, shape.data()};
    struct Case {
        const char* what;
        int64_t x, y;
        bool drawn;
    };
    // The pointer covers columns x..x+2 and rows y..y+1, so it touches the picture exactly when x
    // is in -2..7 and y in -1..5. For example, x = -3 covers only columns -3..-1. The far-away
    // case lies outside 32-bit range.
    const Case cases[] = {
        {"inside", 2, 2, true},
        {"at the top left corner", 0, 0, true},
        {"at the bottom right corner", 5, 4, true},
        {"past the left edge", -1, 2, true},
        {"past the right edge", 6, 2, true},
        {"past the top edge", 2, -1, true},
        {"past the bottom edge", 2, 5, true},
        {"past the top left corner", -2, -1, true},
        {"past the bottom right corner", 7, 5, true},
        {"just left of it", -3, 2, false},
        {"just right of it", 8, 2, false},
        {"just above it", 2, -2, false},
        {"just below it", 2, 6, false},
        {"far away", -5'000'000'000, 9'000'000'000, false},
    };
    for (const auto& c : cases) {
        // before keeps the same fill untouched as the reference for every byte.
        Picture before, pic;
        EXPECT_EQ(blend_pointer(pic.px.data(), Picture::kW, Picture::kH, Picture::kStride, PixelOrder::bgrx, pointer,
                                c.x, c.y),
                  c.drawn)
            << c.what;
        for (uint32_t y = 0; y < Picture::kH; ++y)
            for (uint32_t x = 0; x < Picture::kW; ++x) {
                // px, py are the pixel's place inside the pointer, and a negative or too large
                // value means outside it.
                const int64_t px = int64_t(x) - c.x, py = int64_t(y) - c.y;
                const bool under = px >= 0 && px < 3 && py >= 0 && py < 2;
                const uint8_t* got = pic.at(x, y);
                if (!under) {
                    EXPECT_EQ(std::vector<uint8_t>(got, got + 4),
                              std::vector<uint8_t>(before.at(x, y), before.at(x, y) + 4))
                        << c.what << " at " << x << "," << y;
                    continue;
                }
                // Shape words are row-major ARGB. For bgrx the low byte (blue) goes to byte 0,
                // green to 1 and red to 2.
                const uint32_t s = shape[size_t(py) * 3 + size_t(px)];
                EXPECT_EQ(got[0], uint8_t(s)) << c.what << " at " << x << "," << y;
                EXPECT_EQ(got[1], uint8_t(s >> 8)) << c.what << " at " << x << "," << y;
                EXPECT_EQ(got[2], uint8_t(s >> 16)) << c.what << " at " << x << "," << y;
                EXPECT_EQ(got[3], before.at(x, y)[3]) << c.what << ": the fourth byte stays";
            }
        // The stride's padding past each row is never written.
        for (uint32_t y = 0; y < Picture::kH; ++y)
            for (size_t i = Picture::kW * 4; i < Picture::kStride; ++i)
                EXPECT_EQ(pic.px[y * Picture::kStride + i], before.px[y * Picture::kStride + i]) << c.what;
    }
}

TEST(PointerBlend, PremultipliedAlphaOverEachByteOrder) {
    struct Case {
        const char* what;
        uint32_t argb;
        PixelOrder order;
        std::array<uint8_t, 4> under, want;
    };
    // Each channel becomes s + d * (255 - a) / 255, with s already multiplied by alpha. rgbx only
    // swaps where red and blue land. The fourth byte never changes. A colour above its alpha
    // clamps at 255: 0xFF + 255 * 191 / 255 gives 255, not a wrapped byte.
    const Case cases[] = {
        {"transparent", 0x00000000, PixelOrder::bgrx, {10, 20, 30, 40}, {10, 20, 30, 40}},
        {"opaque", 0xFF112233, PixelOrder::bgrx, {10, 20, 30, 40}, {0x33, 0x22, 0x11, 40}},
        {"opaque, red first", 0xFF112233, PixelOrder::rgbx, {10, 20, 30, 40}, {0x11, 0x22, 0x33, 40}},
        // 0x80 over (b 0, g 100, r 200): s + d * 127 / 255, rounded.
        {"half alpha", 0x80404040, PixelOrder::bgrx, {0, 100, 200, 0}, {64, 114, 164, 0}},
        {"half alpha, red first", 0x80404040, PixelOrder::rgbx, {200, 100, 0, 7}, {164, 114, 64, 7}},
        {"half black darkens by half", 0x80000000, PixelOrder::bgrx, {255, 255, 255, 255}, {127, 127, 127, 255}},
        {"faint white", 0x01010101, PixelOrder::bgrx, {0, 128, 255, 0}, {1, 128, 255, 0}},
        {"colour above its alpha saturates", 0x40FF00FF, PixelOrder::bgrx, {255, 0, 255, 0}, {255, 0, 255, 0}},
    };
    for (const auto& c : cases) {
        std::array<uint8_t, 4> px = c.under;
        // A 1x1 picture with a 4-byte stride and the pointer at 0,0 blends exactly that one pixel.
        EXPECT_TRUE(blend_pointer(px.data(), 1, 1, 4, c.order, PointerImage{1, 1, &c.argb}, 0, 0)) << c.what;
        EXPECT_EQ(px, c.want) << c.what;
    }
}

TEST(PointerBlend, NothingWithoutAShapeOrPicture) {
    std::array<uint8_t, 4> px = {1, 2, 3, 4};
    const uint32_t opaque = 0xFFFFFFFF;
    // A default pointer, a 0x0 shape and a 0x0 picture each return false and leave the pixel as
    // {1, 2, 3, 4}.
    EXPECT_FALSE(blend_pointer(px.data(), 1, 1, 4, PixelOrder::bgrx, PointerImage{}, 0, 0));
    EXPECT_FALSE(blend_pointer(px.data(), 1, 1, 4, PixelOrder::bgrx, PointerImage{0, 0, &opaque}, 0, 0));
    EXPECT_FALSE(blend_pointer(px.data(), 0, 0, 4, PixelOrder::bgrx, PointerImage{1, 1, &opaque}, 0, 0));
    EXPECT_EQ(px, (std::array<uint8_t, 4>{1, 2, 3, 4}));
}

}  // namespace
}  // namespace qorvel::platform
