// SIMD rgba_to_i420 for every Highway target, dispatched at run time.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "frame_convert_simd.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include "i420_block.h"

HWY_BEFORE_NAMESPACE();
namespace qorvel::capture::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

const char* TargetNameHere() { return hwy::TargetName(HWY_TARGET); }

#if HWY_TARGET == HWY_SCALAR

void ConvertFrame(const uint8_t* frame, uint32_t w, uint32_t h, uint8_t* y, uint8_t* u, uint8_t* v) {
    const size_t stride = size_t(w) * 4;
    for (uint32_t row = 0; row < h; row += 2)
        detail::convert_blocks(frame + row * stride, frame + (row + 1) * stride, 0, w, y + size_t(row) * w,
                               y + size_t(row + 1) * w, u + size_t(row / 2) * (w / 2), v + size_t(row / 2) * (w / 2));
}

#else

// Each u8 vector holds N pixels' values of one byte position. Seen as u16
// lanes, the low byte is an even pixel and the high byte the odd one next to
// it, which gives luma of both and the horizontal pair sums without shuffles.
void ConvertFrame(const uint8_t* frame, uint32_t w, uint32_t h, uint8_t* y, uint8_t* u, uint8_t* v) {
    const hn::ScalableTag<uint8_t> d8;
    const hn::RepartitionToWide<decltype(d8)> d16;
    const hn::RebindToSigned<decltype(d16)> di16;
    const hn::Rebind<uint8_t, decltype(di16)> d8half;
    using V8 = hn::Vec<decltype(d8)>;
    using V16 = hn::Vec<decltype(d16)>;
    const size_t n = hn::Lanes(d8);

    const V16 low_byte = hn::Set(d16, 0x00FF);
    const V16 k25 = hn::Set(d16, 25), k129 = hn::Set(d16, 129), k66 = hn::Set(d16, 66);
    const V16 k128 = hn::Set(d16, 128), k16 = hn::Set(d16, 16);
    const auto c38 = hn::Set(di16, -38), c74 = hn::Set(di16, -74), c112 = hn::Set(di16, 112);
    const auto c94 = hn::Set(di16, -94), c18 = hn::Set(di16, -18), s128 = hn::Set(di16, 128);

    auto luma = [&](V16 b, V16 g, V16 r) {
        return hn::Add(hn::ShiftRight<8>(hn::Add(hn::Add(hn::Mul(b, k25), hn::Mul(g, k129)),
                                                 hn::Add(hn::Mul(r, k66), k128))),
                       k16);
    };
    auto luma_row = [&](V8 b, V8 g, V8 r, uint8_t* dst) {
        const V16 bw = hn::BitCast(d16, b), gw = hn::BitCast(d16, g), rw = hn::BitCast(d16, r);
        const V16 even = luma(hn::And(bw, low_byte), hn::And(gw, low_byte), hn::And(rw, low_byte));
        const V16 odd = luma(hn::ShiftRight<8>(bw), hn::ShiftRight<8>(gw), hn::ShiftRight<8>(rw));
        hn::StoreU(hn::BitCast(d8, hn::Or(even, hn::ShiftLeft<8>(odd))), d8, dst);
    };
    auto pair_sum = [&](V8 c) {
        const V16 cw = hn::BitCast(d16, c);
        return hn::Add(hn::And(cw, low_byte), hn::ShiftRight<8>(cw));
    };

    const size_t stride = size_t(w) * 4;
    for (uint32_t row = 0; row < h; row += 2) {
        const uint8_t* r0 = frame + row * stride;
        const uint8_t* r1 = r0 + stride;
        uint8_t* y0 = y + size_t(row) * w;
        uint8_t* y1 = y0 + w;
        uint8_t* up = u + size_t(row / 2) * (w / 2);
        uint8_t* vp = v + size_t(row / 2) * (w / 2);
        uint32_t x = 0;
        for (; size_t(x) + n <= w; x += uint32_t(n)) {
            V8 b0, g0, red0, a0, b1, g1, red1, a1;
            hn::LoadInterleaved4(d8, r0 + size_t(x) * 4, b0, g0, red0, a0);
            hn::LoadInterleaved4(d8, r1 + size_t(x) * 4, b1, g1, red1, a1);
            luma_row(b0, g0, red0, y0 + x);
            luma_row(b1, g1, red1, y1 + x);
            const auto B = hn::BitCast(di16, hn::ShiftRight<2>(hn::Add(pair_sum(b0), pair_sum(b1))));
            const auto G = hn::BitCast(di16, hn::ShiftRight<2>(hn::Add(pair_sum(g0), pair_sum(g1))));
            const auto R = hn::BitCast(di16, hn::ShiftRight<2>(hn::Add(pair_sum(red0), pair_sum(red1))));
            // Every partial sum stays within int16; the shift is arithmetic.
            const auto U = hn::Add(
                hn::ShiftRight<8>(hn::Add(hn::Add(hn::Mul(R, c38), hn::Mul(G, c74)), hn::Add(hn::Mul(B, c112), s128))),
                s128);
            const auto V = hn::Add(
                hn::ShiftRight<8>(hn::Add(hn::Add(hn::Mul(R, c112), hn::Mul(G, c94)), hn::Add(hn::Mul(B, c18), s128))),
                s128);
            hn::StoreU(hn::DemoteTo(d8half, U), d8half, up + x / 2);
            hn::StoreU(hn::DemoteTo(d8half, V), d8half, vp + x / 2);
        }
        detail::convert_blocks(r0, r1, x, w, y0, y1, up, vp);
    }
}

#endif

}  // namespace qorvel::capture::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace qorvel::capture {
HWY_EXPORT(ConvertFrame);
HWY_EXPORT(TargetNameHere);

namespace detail {
void rgba_to_i420_simd_unchecked(const uint8_t* frame, uint32_t width, uint32_t height, uint8_t* y, uint8_t* u,
                                 uint8_t* v) {
    HWY_DYNAMIC_DISPATCH(ConvertFrame)(frame, width, height, y, u, v);
}
}  // namespace detail

const char* rgba_to_i420_target() { return HWY_DYNAMIC_DISPATCH(TargetNameHere)(); }
}  // namespace qorvel::capture
#endif
