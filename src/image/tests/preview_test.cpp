#include <gtest/gtest.h>

#include <algorithm>

#include "qorvel/image/preview.h"
#include "qorvel/platform/fake_capture.h"

namespace qorvel::image {
namespace {

using platform::solid_image;

TEST(Preview, ScalingKeepsColoursAndBase64IsPadded) {
    auto img = solid_image(33, 17, 10, 200, 30);
    for (auto scaled : {resize_triangle(img, 320, 180), thumbnail_box(img, 320, 180)}) {
        ASSERT_TRUE(scaled);
        EXPECT_EQ(scaled->width, 320u);
        EXPECT_EQ(scaled->height, 180u);
        EXPECT_NEAR(scaled->rgba[0], 10, 2);
        EXPECT_NEAR(scaled->rgba[1], 200, 2);
        EXPECT_NEAR(scaled->rgba[2], 30, 2);
    }
    EXPECT_FALSE(resize_triangle(platform::RgbaImage{}, 320, 180));
    EXPECT_EQ(base64_encode({}), "");
    EXPECT_EQ(base64_encode({'f'}), "Zg==");
    EXPECT_EQ(base64_encode({'f', 'o'}), "Zm8=");
    EXPECT_EQ(base64_encode({'f', 'o', 'o'}), "Zm9v");
    EXPECT_EQ(base64_encode({0xFB, 0xFF}), "+/8=");
}

// One-pixel black and white stripes, across or down: every covered span holds
// as much black as white, so a true average is mid-grey everywhere.
platform::RgbaImage stripes(uint32_t w, uint32_t h, bool columns) {
    platform::RgbaImage img{w, h, std::vector<uint8_t>(size_t(w) * h * 4)};
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            const uint8_t v = ((columns ? x : y) % 2) ? 255 : 0;
            std::fill_n(&img.rgba[(size_t(y) * w + x) * 4], 4, v);
        }
    return img;
}

TEST(Preview, StripesAverageToGreyWithBothFilters) {
    struct Case {
        uint32_t w, h;
        bool columns;
    };
    for (Case c : {Case{1920, 1080, true}, Case{1920, 1080, false}, Case{3840, 2160, true}, Case{2560, 1440, false}}) {
        const auto img = stripes(c.w, c.h, c.columns);
        for (bool box : {true, false}) {
            auto out = box ? thumbnail_box(img, 320, 180) : resize_triangle(img, 320, 180);
            ASSERT_TRUE(out);
            ASSERT_EQ(out->rgba.size(), size_t(320) * 180 * 4);
            // The tent reaches past the picture at its outermost pixels, where
            // the taps left are uneven.
            const uint32_t edge = box ? 0 : 1;
            uint8_t lo = 255, hi = 0;
            for (uint32_t y = edge; y < 180 - edge; ++y)
                for (uint32_t x = edge; x < 320 - edge; ++x)
                    for (int ch = 0; ch < 4; ++ch) {
                        const uint8_t v = out->rgba[(size_t(y) * 320 + x) * 4 + ch];
                        lo = std::min(lo, v);
                        hi = std::max(hi, v);
                    }
            EXPECT_GE(lo, 127) << c.w << "x" << c.h << (box ? " box" : " triangle");
            EXPECT_LE(hi, 128) << c.w << "x" << c.h << (box ? " box" : " triangle");
        }
    }
}

// A step from black to white, 4 pixels to 2: the box averages each half
// apart; the triangle's tent (support of two source pixels when halving)
// reaches across the step: 255 * 0.25 / 1.75 and 255 * 1.5 / 1.75.
TEST(Preview, StepEdgeShowsEachFiltersWeights) {
    platform::RgbaImage img{4, 2, std::vector<uint8_t>(4 * 2 * 4, 0)};
    for (uint32_t y = 0; y < 2; ++y)
        for (uint32_t x = 2; x < 4; ++x) std::fill_n(&img.rgba[(y * 4 + x) * 4], 4, uint8_t(255));
    auto box = thumbnail_box(img, 2, 1);
    auto tri = resize_triangle(img, 2, 1);
    ASSERT_TRUE(box && tri);
    EXPECT_EQ(box->rgba, std::vector<uint8_t>({0, 0, 0, 0, 255, 255, 255, 255}));
    EXPECT_EQ(tri->rgba, std::vector<uint8_t>({36, 36, 36, 36, 219, 219, 219, 219}));
}

// Spans that do not fall on pixel edges: the box weights the edge pixels by
// the part it covers, so 3 pixels of 0, 30, 90 to 2 give (0 + 15) / 1.5 and
// (15 + 90) / 1.5; enlarging keeps a uniform picture exactly uniform.
TEST(Preview, FractionalSpansAndEnlarging) {
    platform::RgbaImage img{3, 1, {0, 0, 0, 0, 30, 30, 30, 30, 90, 90, 90, 90}};
    auto box = thumbnail_box(img, 2, 1);
    ASSERT_TRUE(box);
    EXPECT_EQ(box->rgba, std::vector<uint8_t>({10, 10, 10, 10, 70, 70, 70, 70}));
    const auto small = solid_image(150, 121, 12, 34, 56);
    for (auto out : {thumbnail_box(small, 320, 180), resize_triangle(small, 320, 180)}) {
        ASSERT_TRUE(out);
        for (size_t i = 0; i < out->rgba.size(); i += 4) {
            ASSERT_EQ(out->rgba[i], 12);
            ASSERT_EQ(out->rgba[i + 1], 34);
            ASSERT_EQ(out->rgba[i + 2], 56);
        }
    }
}

}  // namespace
}  // namespace qorvel::image
