#include <gtest/gtest.h>

#include "png_check.h"
#include "qorvel/image/png.h"
#include "screen_frames.h"

using namespace qorvel;
using namespace qorvel::image;

namespace {

platform::RgbaImage gradient(uint32_t w, uint32_t h, uint8_t seed) {
    platform::RgbaImage img{w, h, std::vector<uint8_t>(size_t(w) * h * 4)};
    for (size_t i = 0; i < img.rgba.size(); ++i) img.rgba[i] = static_cast<uint8_t>(i * 7 + seed);
    return img;
}

// Every setting gives a PNG of the same pixels; the colour type follows the
// alpha channel (RGB only when opaque and allowed).
TEST(Png, EncodesToTheSamePixels) {
    auto opaque = gradient(31, 17, 3);
    for (size_t i = 3; i < opaque.rgba.size(); i += 4) opaque.rgba[i] = 255;
    auto translucent = opaque;
    translucent.rgba[3] = 0;
    const platform::RgbaImage one_pixel{1, 1, {1, 2, 3, 255}};
    const PngSettings rgba_only{false, PngFilter::sub, 2};
    struct Case {
        const char* what;
        const platform::RgbaImage& image;
        PngSettings settings;
        int color_type;
    } cases[] = {
        {"opaque, clip settings", opaque, PngSettings{}, SPNG_COLOR_TYPE_TRUECOLOR},
        {"one transparent pixel", translucent, PngSettings{}, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA},
        {"opaque, RGB not allowed", opaque, rgba_only, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA},
        {"Up, level 12", opaque, PngSettings{true, PngFilter::up, 12}, SPNG_COLOR_TYPE_TRUECOLOR},
        {"Up with alpha, level 1", translucent, PngSettings{true, PngFilter::up, 1}, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA},
        {"no filter", translucent, PngSettings{true, PngFilter::none, 6}, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA},
        {"one pixel", one_pixel, PngSettings{}, SPNG_COLOR_TYPE_TRUECOLOR},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto png = encode_png(c.image, c.settings);
        ASSERT_TRUE(png) << png.error();
        auto d = test::decode_png(*png);
        ASSERT_TRUE(d);
        EXPECT_EQ(d->ihdr.color_type, c.color_type);
        EXPECT_EQ(d->ihdr.bit_depth, 8);
        EXPECT_EQ(d->image.rgba, c.image.rgba);
    }

    EXPECT_FALSE(encode_png(platform::RgbaImage{0, 0, {}}));
    EXPECT_FALSE(encode_png(platform::RgbaImage{4, 4, std::vector<uint8_t>(10)}));
}

size_t idat_chunks(const std::string& png) {
    size_t n = 0;
    for (size_t at = 8; at + 8 <= png.size();) {
        const uint32_t len = uint32_t(uint8_t(png[at])) << 24 | uint32_t(uint8_t(png[at + 1])) << 16 |
                             uint32_t(uint8_t(png[at + 2])) << 8 | uint8_t(png[at + 3]);
        n += png.compare(at + 4, 4, "IDAT") == 0;
        at += 12 + len;
    }
    return n;
}

// Large pictures go in row bands, one IDAT each, joined into one zlib stream
// (spng checks every CRC and the Adler-32); the result decodes to the same
// pixels whatever the number of bands, sizes and content.
TEST(Png, RowBandsJoinIntoOneStreamOfTheSamePixels) {
    platform::RgbaImage noise{1024, 768, std::vector<uint8_t>(1024u * 768u * 4u)};
    uint32_t seed = 1;
    for (size_t i = 0; i < noise.rgba.size(); ++i)
        noise.rgba[i] = i % 4 == 3 ? 255 : uint8_t((seed = seed * 1664525u + 1013904223u) >> 24);
    platform::RgbaImage flat{1920, 1080, std::vector<uint8_t>(1920u * 1080u * 4u, 255)};
    struct Case {
        const char* what;
        platform::RgbaImage image;
        int threads;
        size_t idats;
    } cases[] = {
        {"ordinary 1080p, 8 bands", test::screen_like(1920, 1080, false), 8, 8},
        {"busy 1080p, 8 bands", test::screen_like(1920, 1080, true), 8, 8},
        {"busy 1080p, 3 bands", test::screen_like(1920, 1080, true), 3, 3},
        {"odd size, 2 bands", test::screen_like(641, 479, true), 8, 2},
        {"odd size, width 1", test::screen_like(1, 700000, false), 5, 5},
        {"too small for bands", test::screen_like(333, 77, true), 8, 1},
        {"one thread", test::screen_like(1280, 1024, false), 1, 1},
        // Noise: stored blocks, which start on a byte boundary of their own.
        {"noise, 6 bands", noise, 8, 6},
        // One colour: tiny bands of fixed-code blocks.
        {"one colour, 8 bands", flat, 8, 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PngSettings settings;
        settings.threads = c.threads;
        auto png = encode_png(c.image, settings);
        ASSERT_TRUE(png) << png.error();
        EXPECT_EQ(idat_chunks(*png), c.idats);
        auto d = test::decode_png(*png);
        ASSERT_TRUE(d);
        EXPECT_EQ(d->ihdr.color_type, SPNG_COLOR_TYPE_TRUECOLOR);
        EXPECT_TRUE(d->image.rgba == c.image.rgba);
    }
}

// The X server's BGRX words, with rows further apart than the picture is
// wide, give the same PNG as the same pixels in RGBA.
TEST(Png, BgrxRowsGiveTheSamePngAsRgba) {
    for (auto [w, h] : {std::pair{1920u, 1080u}, std::pair{37u, 5u}}) {
        const auto rgba = test::screen_like(w, h, true);
        const size_t stride = size_t(w) * 4 + 64;
        std::vector<uint8_t> bgrx(stride * h, 0xAB);
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) {
                const uint8_t* s = &rgba.rgba[(size_t(y) * w + x) * 4];
                uint8_t* t = &bgrx[y * stride + x * 4];
                t[0] = s[2], t[1] = s[1], t[2] = s[0], t[3] = 0;  // the fourth byte is not alpha
            }
        auto from_rgba = encode_png(rgba);
        auto from_bgrx = encode_png(PixelView{bgrx.data(), stride, w, h, PixelView::Order::bgrx});
        ASSERT_TRUE(from_rgba && from_bgrx);
        EXPECT_TRUE(*from_rgba == *from_bgrx);
    }
}

// The banded encoder's files are no larger than one stream at the previous
// settings (libdeflate level 2) on both kinds of screen.
TEST(Png, BandsAreNoLargerThanThePreviousEncoder) {
    const std::pair<const char*, platform::RgbaImage> frames[] = {
        {"ordinary", test::screen_like(1920, 1080, false)},
        {"busy", test::screen_like(1920, 1080, true)},
        {"the benchmark's desktop", test::desktop_frame()},
    };
    for (const auto& [what, img] : frames) {
        SCOPED_TRACE(what);
        auto previous = encode_png(img, PngSettings{true, PngFilter::sub, 2, 1});
        auto now = encode_png(img);
        ASSERT_TRUE(previous && now);
        EXPECT_LE(now->size(), previous->size());
    }
}

}  // namespace
