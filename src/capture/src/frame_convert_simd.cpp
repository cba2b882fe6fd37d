// SIMD rgba_to_i420 for every Highway target, dispatched at run time.
#undef HWY_TARGET_INCLUDE
// The AVX-512 target with VNNI and VBMI is opt-in in Highway; it has its own
// kernel below.
#ifndef HWY_WANT_AVX3_DL
#define HWY_WANT_AVX3_DL
#endif
#define HWY_TARGET_INCLUDE "frame_convert_simd.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include "i420_block.h"

// Highway's feature string for the AVX-512 VNNI/VBMI target names the VEX form
// of VNNI (avxvnni) rather than avx512vnni, which the 512-bit dot product
// needs. Clang keeps only the outermost target attribute of nested pushes, so
// there the whole string is pushed once with avx512vnni added.
#if HWY_TARGET == HWY_AVX3_DL && HWY_COMPILER_CLANG
#pragma clang attribute push(__attribute__((target(HWY_TARGET_STR ",avx512vnni"))), apply_to = function)
#else
HWY_BEFORE_NAMESPACE();
#if HWY_TARGET == HWY_AVX3_DL && HWY_COMPILER_GCC
#pragma GCC target("avx512vnni")
#endif
#endif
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

#elif HWY_ARCH_X86 && HWY_TARGET <= HWY_SSSE3

// Raw x86 vectors: the pair-wise multiply-adds (u8 x i8 -> i16, i16 x i16 ->
// i32) and in-lane byte shuffles below are what keep this fast, and Highway
// (this version) does not offer the u8 x i8 one.
//
// Luma: bytes are biased to signed (x ^ 0x80) and multiplied, as the signed
// operand, by the unsigned coefficients 25, 129, 66, 0. Every partial sum of
// 25(b-128) + 129(g-128) + 66(r-128) lies within [-28160, 27940], so nothing
// saturates, and adding back 220*128 plus the rounding and offset terms
// (128 + 16*256) gives exactly 25b + 129g + 66r + 128 + 4096 >= 0, whose bits
// 8..15 are the luma byte.
//
// Chroma: an in-lane shuffle puts the same byte of two neighbouring pixels
// next to each other, u8 x 1 pair sums plus the other row give each 2x2
// block's four sums (<= 1020) in u16 lanes; >> 2 is the truncated average,
// packed back to one byte per value so a block is one 32-bit lane again. With
// the signed coefficients 112, -74, -38, 0 (U) and -18, -94, 112, 0 (V) the
// partial sums stay within +-28560, and + 128 + 128*256 makes the arithmetic
// >> 8 plus 128 a logical one.

constexpr int32_t kLumaCoef = 25 | (129 << 8) | (66 << 16);  // bytes 25, 129, 66, 0
constexpr int32_t kUCoef = 112 | ((-74 & 0xFF) << 8) | ((-38 & 0xFF) << 16);
constexpr int32_t kVCoef = (-18 & 0xFF) | ((-94 & 0xFF) << 8) | (112 << 16);
constexpr int32_t kLumaBias = 220 * 128 + 128 + 16 * 256;  // 32384
constexpr int32_t kChromaBias = 128 + 128 * 256;           // 32896

#if HWY_TARGET <= HWY_AVX3
using V = __m512i;
constexpr size_t kVecBytes = 64;
HWY_INLINE V LoadV(const uint8_t* p) { return _mm512_loadu_si512(p); }
HWY_INLINE void StoreV(uint8_t* p, V v) { _mm512_storeu_si512(p, v); }
HWY_INLINE V Set32(int32_t x) { return _mm512_set1_epi32(x); }
HWY_INLINE V Set16(int16_t x) { return _mm512_set1_epi16(x); }
HWY_INLINE V Set8(int8_t x) { return _mm512_set1_epi8(x); }
HWY_INLINE V Xor(V a, V b) { return _mm512_xor_si512(a, b); }
HWY_INLINE V Add16(V a, V b) { return _mm512_add_epi16(a, b); }
template <int k>
HWY_INLINE V Shr16(V a) {
    return _mm512_srli_epi16(a, k);
}
HWY_INLINE V MulAddU8I8(V u, V s) { return _mm512_maddubs_epi16(u, s); }
HWY_INLINE V MulAddI16(V a, V b) { return _mm512_madd_epi16(a, b); }
HWY_INLINE V PackI32(V a, V b) { return _mm512_packs_epi32(a, b); }
HWY_INLINE V PackU16(V a, V b) { return _mm512_packus_epi16(a, b); }
HWY_INLINE V ShuffleInLane(V a, V idx) { return _mm512_shuffle_epi8(a, idx); }
HWY_INLINE V LaneBytes(const uint8_t (&b)[16]) {
    return _mm512_broadcast_i32x4(_mm_loadu_si128(reinterpret_cast<const __m128i*>(b)));
}
#elif HWY_TARGET == HWY_AVX2
using V = __m256i;
constexpr size_t kVecBytes = 32;
HWY_INLINE V LoadV(const uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
HWY_INLINE void StoreV(uint8_t* p, V v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
HWY_INLINE V Set32(int32_t x) { return _mm256_set1_epi32(x); }
HWY_INLINE V Set16(int16_t x) { return _mm256_set1_epi16(x); }
HWY_INLINE V Set8(int8_t x) { return _mm256_set1_epi8(x); }
HWY_INLINE V Xor(V a, V b) { return _mm256_xor_si256(a, b); }
HWY_INLINE V Add16(V a, V b) { return _mm256_add_epi16(a, b); }
template <int k>
HWY_INLINE V Shr16(V a) {
    return _mm256_srli_epi16(a, k);
}
HWY_INLINE V MulAddU8I8(V u, V s) { return _mm256_maddubs_epi16(u, s); }
HWY_INLINE V MulAddI16(V a, V b) { return _mm256_madd_epi16(a, b); }
HWY_INLINE V PackI32(V a, V b) { return _mm256_packs_epi32(a, b); }
HWY_INLINE V PackU16(V a, V b) { return _mm256_packus_epi16(a, b); }
HWY_INLINE V ShuffleInLane(V a, V idx) { return _mm256_shuffle_epi8(a, idx); }
HWY_INLINE V LaneBytes(const uint8_t (&b)[16]) {
    return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(b)));
}
#else
using V = __m128i;
constexpr size_t kVecBytes = 16;
HWY_INLINE V LoadV(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
HWY_INLINE void StoreV(uint8_t* p, V v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
HWY_INLINE V Set32(int32_t x) { return _mm_set1_epi32(x); }
HWY_INLINE V Set16(int16_t x) { return _mm_set1_epi16(x); }
HWY_INLINE V Set8(int8_t x) { return _mm_set1_epi8(x); }
HWY_INLINE V Xor(V a, V b) { return _mm_xor_si128(a, b); }
HWY_INLINE V Add16(V a, V b) { return _mm_add_epi16(a, b); }
template <int k>
HWY_INLINE V Shr16(V a) {
    return _mm_srli_epi16(a, k);
}
HWY_INLINE V MulAddU8I8(V u, V s) { return _mm_maddubs_epi16(u, s); }
HWY_INLINE V MulAddI16(V a, V b) { return _mm_madd_epi16(a, b); }
HWY_INLINE V PackI32(V a, V b) { return _mm_packs_epi32(a, b); }
HWY_INLINE V PackU16(V a, V b) { return _mm_packus_epi16(a, b); }
HWY_INLINE V ShuffleInLane(V a, V idx) { return _mm_shuffle_epi8(a, idx); }
HWY_INLINE V LaneBytes(const uint8_t (&b)[16]) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(b)); }
#endif

// One step covers four vectors of each row: kVecBytes pixels per row.
constexpr size_t kStepPixels = kVecBytes;
// Within each 16-byte lane (four pixels), byte c of pixels 0 and 1, then of
// pixels 2 and 3, side by side.
alignas(16) constexpr uint8_t kPairBytes[16] = {0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15};

struct Consts {
    V sign, luma_coef, u_coef, v_coef, ones8, ones16, luma_bias16, chroma_bias16, luma_bias32, chroma_bias32,
        pair_bytes;
    Consts()
        : sign(Set8(int8_t(-128))),
          luma_coef(Set32(kLumaCoef)),
          u_coef(Set32(kUCoef)),
          v_coef(Set32(kVCoef)),
          ones8(Set8(1)),
          ones16(Set16(1)),
          luma_bias16(Set16(int16_t(kLumaBias))),
          chroma_bias16(Set16(int16_t(kChromaBias - 65536))),
          luma_bias32(Set32(kLumaBias)),
          chroma_bias32(Set32(kChromaBias)),
          pair_bytes(LaneBytes(kPairBytes)) {}
};

// Truncated 2x2 averages of four row-0 and four row-1 vectors, one block per
// 32-bit lane (bytes b, g, r, a), in two vectors; block order is the packing
// order (see the store routines).
// (Four vectors are passed one by one: GCC keeps small arrays of vectors in
// memory.)
HWY_INLINE V BlockSums(const Consts& k, V a, V b) {
    const V s0 = MulAddU8I8(ShuffleInLane(a, k.pair_bytes), k.ones8);
    const V s1 = MulAddU8I8(ShuffleInLane(b, k.pair_bytes), k.ones8);
    return Shr16<2>(Add16(s0, s1));
}
HWY_INLINE void BlockAverages(const Consts& k, V a0, V a1, V a2, V a3, V b0, V b1, V b2, V b3, V& q01, V& q23) {
    q01 = PackU16(BlockSums(k, a0, b0), BlockSums(k, a1, b1));
    q23 = PackU16(BlockSums(k, a2, b2), BlockSums(k, a3, b3));
}

#if HWY_TARGET == HWY_AVX3_DL
// With four-byte dot products (u8 x i8 summed into i32 plus an accumulator)
// the bias comes for free and a two-table byte permute picks byte 1 of each
// 32-bit lane.

struct Tables {
    V luma_pick, chroma_pick;
    Tables() {
        alignas(64) uint8_t luma[64] = {}, chroma[64] = {};
        for (int i = 0; i < 32; ++i) luma[i] = uint8_t(4 * i + 1);
        // Block b of 32: q01 holds 0..15, q23 16..31; within, 16-byte lane j
        // carries blocks 2j, 2j+1, 8+2j, 9+2j in its four 32-bit lanes.
        for (int b = 0; b < 32; ++b) {
            const int c = b % 16;
            const int lane = (c % 8) / 2, slot = (c % 2) + 2 * (c / 8);
            chroma[b] = uint8_t((b / 16) * 64 + 4 * (4 * lane + slot) + 1);
        }
        luma_pick = _mm512_load_si512(luma);
        chroma_pick = _mm512_load_si512(chroma);
    }
};

HWY_INLINE V Dot4(V acc, V u, V s) { return _mm512_dpbusd_epi32(acc, u, s); }
HWY_INLINE void StoreLow32(uint8_t* p, V v) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), _mm512_castsi512_si256(v));
}

HWY_INLINE V Luma4(const Consts& k, V px) { return Dot4(k.luma_bias32, k.luma_coef, Xor(px, k.sign)); }

HWY_INLINE void LumaRow(const Consts& k, const Tables& t, V p0, V p1, V p2, V p3, uint8_t* dst) {
    StoreLow32(dst, _mm512_permutex2var_epi8(Luma4(k, p0), t.luma_pick, Luma4(k, p1)));
    StoreLow32(dst + 32, _mm512_permutex2var_epi8(Luma4(k, p2), t.luma_pick, Luma4(k, p3)));
}

HWY_INLINE void ChromaRows(const Consts& k, const Tables& t, V a0, V a1, V a2, V a3, V b0, V b1, V b2, V b3, uint8_t* u,
                           uint8_t* v) {
    V q01, q23;
    BlockAverages(k, a0, a1, a2, a3, b0, b1, b2, b3, q01, q23);
    const V u01 = Dot4(k.chroma_bias32, q01, k.u_coef), u23 = Dot4(k.chroma_bias32, q23, k.u_coef);
    const V v01 = Dot4(k.chroma_bias32, q01, k.v_coef), v23 = Dot4(k.chroma_bias32, q23, k.v_coef);
    StoreLow32(u, _mm512_permutex2var_epi8(u01, t.chroma_pick, u23));
    StoreLow32(v, _mm512_permutex2var_epi8(v01, t.chroma_pick, v23));
}

#else

// i32 per lane -> i16 (exact: within int16) -> u8, restoring pixel order.
struct Tables {
#if HWY_TARGET <= HWY_AVX3
    V luma_order, chroma_order;
    Tables() {
        alignas(64) int32_t luma[16];
        // Packing leaves 4-pixel group 4k+j (vector k, lane j) at dword 4j+k.
        for (int m = 0; m < 16; ++m) luma[m] = 4 * (m % 4) + m / 4;
        luma_order = _mm512_load_si512(luma);
        // u16 unit 8j+m of lane j holds U pair 4m+j (m < 4) or V pair
        // 4(m-4)+j; pairs are blocks 2p, 2p+1.
        alignas(64) int16_t chroma[32];
        for (int o = 0; o < 32; ++o) {
            const int pair = o % 16, m = pair / 4 + (o / 16) * 4, j = pair % 4;
            chroma[o] = int16_t(8 * j + m);
        }
        chroma_order = _mm512_load_si512(chroma);
    }
#elif HWY_TARGET == HWY_AVX2
    V luma_order, chroma_order;
    Tables() {
        luma_order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
        // After swapping the middle quadwords each lane holds pairs
        // 0, 2, 4, 6, 1, 3, 5, 7 (U in the low lane, V in the high one).
        alignas(16) uint8_t idx[16];
        for (int o = 0; o < 8; ++o) {
            const int pos = o % 2 == 0 ? o / 2 : 4 + o / 2;
            idx[2 * o] = uint8_t(2 * pos);
            idx[2 * o + 1] = uint8_t(2 * pos + 1);
        }
        chroma_order = LaneBytes(idx);
    }
#endif
};

// Sums of four u8 x i8 products per 32-bit lane.
HWY_INLINE V Sum4(const Consts& k, V u8, V i8) { return MulAddI16(MulAddU8I8(u8, i8), k.ones16); }

HWY_INLINE V Luma4(const Consts& k, V px) { return Sum4(k, k.luma_coef, Xor(px, k.sign)); }

HWY_INLINE void LumaRow(const Consts& k, const Tables& t, V p0, V p1, V p2, V p3, uint8_t* dst) {
    const V p01 = Shr16<8>(Add16(PackI32(Luma4(k, p0), Luma4(k, p1)), k.luma_bias16));
    const V p23 = Shr16<8>(Add16(PackI32(Luma4(k, p2), Luma4(k, p3)), k.luma_bias16));
    V y = PackU16(p01, p23);
#if HWY_TARGET <= HWY_AVX3
    y = _mm512_permutexvar_epi32(t.luma_order, y);
#elif HWY_TARGET == HWY_AVX2
    y = _mm256_permutevar8x32_epi32(y, t.luma_order);
#else
    (void)t;
#endif
    StoreV(dst, y);
}

HWY_INLINE void ChromaRows(const Consts& k, const Tables& t, V a0, V a1, V a2, V a3, V b0, V b1, V b2, V b3, uint8_t* u,
                           uint8_t* v) {
    V q01, q23;
    BlockAverages(k, a0, a1, a2, a3, b0, b1, b2, b3, q01, q23);
    const V us = Shr16<8>(Add16(PackI32(Sum4(k, q01, k.u_coef), Sum4(k, q23, k.u_coef)), k.chroma_bias16));
    const V vs = Shr16<8>(Add16(PackI32(Sum4(k, q01, k.v_coef), Sum4(k, q23, k.v_coef)), k.chroma_bias16));
    V uv = PackU16(us, vs);
#if HWY_TARGET <= HWY_AVX3
    uv = _mm512_permutexvar_epi16(t.chroma_order, uv);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(u), _mm512_castsi512_si256(uv));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(v), _mm512_extracti64x4_epi64(uv, 1));
#elif HWY_TARGET == HWY_AVX2
    uv = ShuffleInLane(_mm256_permute4x64_epi64(uv, 0xD8), t.chroma_order);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(u), _mm256_castsi256_si128(uv));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(v), _mm256_extracti128_si256(uv, 1));
#else
    (void)t;
    _mm_storel_epi64(reinterpret_cast<__m128i*>(u), uv);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(v), _mm_unpackhi_epi64(uv, uv));
#endif
}

#endif

void ConvertFrame(const uint8_t* frame, uint32_t w, uint32_t h, uint8_t* y, uint8_t* u, uint8_t* v) {
    const Consts k;
    const Tables t;
    const size_t stride = size_t(w) * 4;
    for (uint32_t row = 0; row < h; row += 2) {
        const uint8_t* r0 = frame + row * stride;
        const uint8_t* r1 = r0 + stride;
        uint8_t* y0 = y + size_t(row) * w;
        uint8_t* y1 = y0 + w;
        uint8_t* up = u + size_t(row / 2) * (w / 2);
        uint8_t* vp = v + size_t(row / 2) * (w / 2);
        uint32_t x = 0;
        for (; size_t(x) + kStepPixels <= w; x += uint32_t(kStepPixels)) {
            const uint8_t* p0 = r0 + size_t(x) * 4;
            const uint8_t* p1 = r1 + size_t(x) * 4;
            const V a0 = LoadV(p0), a1 = LoadV(p0 + kVecBytes), a2 = LoadV(p0 + 2 * kVecBytes),
                    a3 = LoadV(p0 + 3 * kVecBytes);
            const V b0 = LoadV(p1), b1 = LoadV(p1 + kVecBytes), b2 = LoadV(p1 + 2 * kVecBytes),
                    b3 = LoadV(p1 + 3 * kVecBytes);
            LumaRow(k, t, a0, a1, a2, a3, y0 + x);
            LumaRow(k, t, b0, b1, b2, b3, y1 + x);
            ChromaRows(k, t, a0, a1, a2, a3, b0, b1, b2, b3, up + x / 2, vp + x / 2);
        }
        detail::convert_blocks(r0, r1, x, w, y0, y1, up, vp);
    }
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
        return hn::Add(
            hn::ShiftRight<8>(hn::Add(hn::Add(hn::Mul(b, k25), hn::Mul(g, k129)), hn::Add(hn::Mul(r, k66), k128))),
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
#if HWY_TARGET == HWY_AVX3_DL && HWY_COMPILER_CLANG
#pragma clang attribute pop
#else
HWY_AFTER_NAMESPACE();
#endif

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

// HWY_TARGETS here includes the opt-in target (see the top of this file).
std::vector<int64_t> rgba_to_i420_targets() { return hwy::SupportedAndGeneratedTargets(); }
}  // namespace qorvel::capture
#endif
