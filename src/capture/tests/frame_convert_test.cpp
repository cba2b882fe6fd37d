#include <gtest/gtest.h>
#include <hwy/targets.h>

#include <random>
#include <string>
#include <vector>

#include "qorvel/capture/frame_convert.h"

namespace qorvel::capture {
namespace {

struct Planes {
    std::vector<uint8_t> y, u, v;
    Planes(uint32_t w, uint32_t h) : y(size_t(w) * h, 0), u(size_t(w / 2) * (h / 2), 0), v(u.size(), 0) {}
};

using Convert = Status (*)(std::span<const uint8_t>, uint32_t, uint32_t, std::span<uint8_t>, std::span<uint8_t>,
                           std::span<uint8_t>);
const std::pair<const char*, Convert> kImpls[] = {{"scalar", rgba_to_i420_scalar}, {"dispatched", rgba_to_i420}};

std::vector<uint8_t> uniform_frame(uint32_t w, uint32_t h, uint8_t b0, uint8_t b1, uint8_t b2) {
    std::vector<uint8_t> f(size_t(w) * h * 4);
    for (size_t i = 0; i < f.size(); i += 4) {
        f[i] = b0;
        f[i + 1] = b1;
        f[i + 2] = b2;
        f[i + 3] = 77;
    }
    return f;
}

// Each target the conversion runs here, then 0: the default dispatch.
std::vector<int64_t> every_target() {
    std::vector<int64_t> targets = rgba_to_i420_targets();
    targets.push_back(0);
    return targets;
}

// The dispatched conversion gives the reference routine's bytes.
void ExpectSameAsScalar(const std::vector<uint8_t>& frame, uint32_t w, uint32_t h, const std::string& what) {
    Planes want(w, h), got(w, h);
    ASSERT_TRUE(rgba_to_i420_scalar(frame, w, h, want.y, want.u, want.v));
    ASSERT_TRUE(rgba_to_i420(frame, w, h, got.y, got.u, got.v));
    ASSERT_EQ(got.y, want.y) << rgba_to_i420_target() << " " << what;
    ASSERT_EQ(got.u, want.u) << rgba_to_i420_target() << " " << what;
    ASSERT_EQ(got.v, want.v) << rgba_to_i420_target() << " " << what;
}

TEST(FrameConvert, SingleColours) {
    struct Case {
        uint8_t b0, b1, b2, y, u, v;
    };
    const Case cases[] = {
        {120, 120, 120, 119, 128, 128}, {0, 0, 0, 16, 128, 128},   {255, 255, 255, 235, 128, 128},
        {0, 0, 255, 82, 90, 240},       {255, 0, 0, 41, 240, 110}, {0, 255, 0, 144, 54, 34},
    };
    for (auto [name, convert] : kImpls) {
        for (const auto& c : cases) {
            // 64x4 reaches the vector loop on every target; 2x2 only the tail.
            for (uint32_t w : {2u, 64u}) {
                auto frame = uniform_frame(w, 4, c.b0, c.b1, c.b2);
                Planes p(w, 4);
                ASSERT_TRUE(convert(frame, w, 4, p.y, p.u, p.v)) << name;
                for (uint8_t y : p.y)
                    ASSERT_EQ(y, c.y) << name << " " << int(c.b0) << "," << int(c.b1) << "," << int(c.b2);
                for (uint8_t u : p.u) ASSERT_EQ(u, c.u) << name;
                for (uint8_t v : p.v) ASSERT_EQ(v, c.v) << name;
            }
        }
    }
}

TEST(FrameConvert, AveragesDiscardRemainders) {
    // Byte 0 of the four pixels is 0, 0, 0, 3: B = 3 >> 2 = 0, so U and V
    // equal those of black; with B = 1 they would differ.
    for (auto [name, convert] : kImpls) {
        for (uint32_t w : {2u, 64u}) {
            auto frame = uniform_frame(w, 2, 0, 0, 0);
            frame[(size_t(w) + 1) * 4] = 3;  // pixel (1, 1) of the first block
            Planes p(w, 2);
            ASSERT_TRUE(convert(frame, w, 2, p.y, p.u, p.v));
            EXPECT_EQ(p.u[0], 128) << name;
            EXPECT_EQ(p.v[0], 128) << name;
            EXPECT_EQ(p.y[w + 1], 16) << name;  // (25*3 + 128) >> 8 = 0
        }
    }
}

TEST(FrameConvert, RejectsOddSizesAndShortBuffers) {
    for (auto [name, convert] : kImpls) {
        std::vector<uint8_t> frame(6 * 4 * 4, 1);
        Planes p(6, 4);
        auto odd = convert(frame, 3, 4, p.y, p.u, p.v);
        ASSERT_FALSE(odd) << name;
        EXPECT_EQ(odd.error(), "rgba_to_i420: width and height must be even, got 3x4");
        EXPECT_FALSE(convert(frame, 4, 5, p.y, p.u, p.v)) << name;
        EXPECT_FALSE(convert(std::span(frame).first(frame.size() - 1), 6, 4, p.y, p.u, p.v)) << name;
        EXPECT_FALSE(convert(frame, 6, 4, std::span(p.y).first(23), p.u, p.v)) << name;
        EXPECT_FALSE(convert(frame, 6, 4, p.y, p.u, std::span(p.v).first(5))) << name;
        EXPECT_TRUE(std::all_of(p.y.begin(), p.y.end(), [](uint8_t b) { return b == 0; })) << "nothing written";
        EXPECT_TRUE(convert(frame, 0, 0, {}, {}, {})) << name;
    }
}

// Every generated SIMD target this machine runs, plus whatever rgba_to_i420
// picks by default, matches the reference byte for byte on random frames.
TEST(FrameConvert, SimdMatchesScalarOnRandomFrames) {
    std::mt19937 rng(1234);
    // Widths around each step size (16, 32 and 64 pixels per row per step)
    // and its multiples, so both the vector loop and the tail are reached.
    std::vector<std::pair<uint32_t, uint32_t>> sizes = {
        {2, 2},   {4, 2},   {14, 2},  {16, 2},  {18, 4},    {30, 6},   {32, 2},    {34, 2},   {46, 2},  {48, 4},
        {62, 4},  {64, 2},  {66, 8},  {94, 2},  {96, 2},    {126, 10}, {128, 4},   {130, 2},  {160, 2}, {190, 4},
        {192, 2}, {254, 6}, {256, 2}, {258, 2}, {640, 360}, {1918, 2}, {1920, 10}, {2560, 4}, {3840, 2}};
    for (int i = 0; i < 20; ++i) sizes.emplace_back(2 + 2 * (rng() % 300), 2 + 2 * (rng() % 20));

    const std::vector<int64_t> targets = every_target();
    for (int64_t target : targets) {
        hwy::SetSupportedTargetsForTest(target);
        if (target) {
            EXPECT_STREQ(rgba_to_i420_target(), hwy::TargetName(target));
        }
        for (auto [w, h] : sizes) {
            std::vector<uint8_t> frame(size_t(w) * h * 4);
            for (auto& b : frame) b = uint8_t(rng());
            ASSERT_NO_FATAL_FAILURE(ExpectSameAsScalar(frame, w, h, std::to_string(w) + "x" + std::to_string(h)));
        }
    }
    hwy::SetSupportedTargetsForTest(0);
}

// Frames that push the sums to their limits: each byte position drawn only
// from a small set of extremes (0, 1, 127, 128, 254, 255), and single colours
// at the corners of the cube, on every target.
TEST(FrameConvert, SimdMatchesScalarOnExtremeFrames) {
    struct Case {
        const char* name;
        std::vector<uint8_t> values;
    };
    const Case cases[] = {
        {"0/255", {0, 255}},
        {"near 0/255", {0, 1, 254, 255}},
        {"mid", {127, 128}},
        {"mixed", {0, 1, 127, 128, 254, 255}},
    };
    const std::vector<int64_t> targets = every_target();
    const uint32_t w = 130, h = 6;
    std::mt19937 rng(99);
    for (int64_t target : targets) {
        hwy::SetSupportedTargetsForTest(target);
        for (const auto& c : cases) {
            for (int rep = 0; rep < 8; ++rep) {
                std::vector<uint8_t> frame(size_t(w) * h * 4);
                for (auto& b : frame) b = c.values[rng() % c.values.size()];
                ASSERT_NO_FATAL_FAILURE(ExpectSameAsScalar(frame, w, h, c.name));
            }
        }
        for (int corner = 0; corner < 8; ++corner) {
            const uint8_t b0 = corner & 1 ? 255 : 0, b1 = corner & 2 ? 255 : 0, b2 = corner & 4 ? 255 : 0;
            ASSERT_NO_FATAL_FAILURE(
                ExpectSameAsScalar(uniform_frame(w, h, b0, b1, b2), w, h, "corner " + std::to_string(corner)));
        }
    }
    hwy::SetSupportedTargetsForTest(0);
}

}  // namespace
}  // namespace qorvel::capture
