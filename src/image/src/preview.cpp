#include "qorvel/image/preview.h"

#include "qorvel/core/base64.h"
#include <turbojpeg.h>

#include <algorithm>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>

namespace qorvel::image {
namespace {

// Exact-size resampling for previews: separable, integer weights (sum 1 << 14)
// computed once per axis; rows are filtered vertically into a 16-bit row
// (8.8 fixed point), then horizontally.
struct AxisTaps {
    std::vector<uint32_t> first;   // first source index per output index
    std::vector<uint32_t> offset;  // where its weights start in `weight`, one more entry at the end
    std::vector<uint16_t> weight;
};

constexpr int kWeightBits = 14;
constexpr uint32_t kWeightOne = 1u << kWeightBits;

// Quantises one output's real weights so that they sum to exactly kWeightOne
// (a uniform image then stays exactly uniform); the rounding error goes to the
// largest weight.
void push_weights(AxisTaps& taps, uint32_t first, const std::vector<double>& w) {
    double total = 0;
    for (double x : w) total += x;
    uint32_t sum = 0;
    size_t largest = 0;
    const size_t base = taps.weight.size();
    for (size_t i = 0; i < w.size(); ++i) {
        auto q = uint16_t(std::lround(w[i] / total * kWeightOne));
        taps.weight.push_back(q);
        sum += q;
        if (w[i] > w[largest]) largest = i;
    }
    taps.weight[base + largest] = uint16_t(int32_t(taps.weight[base + largest]) + int32_t(kWeightOne) - int32_t(sum));
    taps.first.push_back(first);
    taps.offset.push_back(uint32_t(taps.weight.size()));
}

// Box: each output pixel is the average of the source span it covers, edge
// pixels weighted by the part of them inside the span. In units of 1/dst of a
// source pixel output o covers [o*src, (o+1)*src) and pixel i [i*dst, (i+1)*dst).
AxisTaps box_taps(uint32_t src, uint32_t dst) {
    AxisTaps taps;
    taps.offset.push_back(0);
    std::vector<double> w;
    for (uint64_t o = 0; o < dst; ++o) {
        const uint64_t a = o * src, b = (o + 1) * src;
        const uint64_t first = a / dst, last = (b - 1) / dst;
        w.clear();
        for (uint64_t i = first; i <= last; ++i) w.push_back(double(std::min(b, (i + 1) * dst) - std::max(a, i * dst)));
        push_weights(taps, uint32_t(first), w);
    }
    return taps;
}

// Triangle (tent): weight 1 - |d| / support at distance d from the output
// pixel's centre in source pixels, the support widened to the scale factor
// when shrinking; taps past the edges are dropped and the rest renormalised.
AxisTaps triangle_taps(uint32_t src, uint32_t dst) {
    AxisTaps taps;
    taps.offset.push_back(0);
    const double ratio = double(src) / double(dst);
    const double support = std::max(ratio, 1.0);
    std::vector<double> w;
    for (uint32_t o = 0; o < dst; ++o) {
        const double centre = (o + 0.5) * ratio - 0.5;
        auto lo = int64_t(std::floor(centre - support)) + 1;
        auto hi = int64_t(std::ceil(centre + support)) - 1;
        lo = std::max<int64_t>(lo, 0);
        hi = std::min<int64_t>(hi, int64_t(src) - 1);
        w.clear();
        int64_t first = -1;
        for (int64_t i = lo; i <= hi; ++i) {
            const double x = 1.0 - std::abs(double(i) - centre) / support;
            if (x <= 0) continue;
            if (first < 0) first = i;
            w.push_back(x);
        }
        if (w.empty()) {  // cannot happen for support >= 1, kept for safety
            first = std::clamp<int64_t>(std::llround(centre), 0, int64_t(src) - 1);
            w.push_back(1.0);
        }
        push_weights(taps, uint32_t(first), w);
    }
    return taps;
}

// Weighted sum of source rows into a 32-bit accumulator row, two rows a pass:
// on x86 the bytes of both rows are interleaved as 16-bit pairs and multiplied
// with their two weights in one pmaddwd (pixels and weights both fit int16).
// Built for AVX2 as well where the compiler can pick the variant at load time.
#if defined(__GNUC__) && defined(__x86_64__) && defined(__linux__)
__attribute__((target_clones("avx2", "default")))
#endif
void accumulate_rows(uint32_t* acc, size_t n, const uint8_t* const* rows, const uint16_t* weights, size_t taps) {
    size_t k = 0;
    for (; k + 1 < taps; k += 2) {
        const uint8_t* a = rows[k];
        const uint8_t* b = rows[k + 1];
        const uint32_t wa = weights[k], wb = weights[k + 1];
        size_t i = 0;
#if defined(__SSE2__)
        const __m128i w = _mm_set1_epi32(int32_t(wa | (wb << 16)));
        const __m128i zero = _mm_setzero_si128();
        for (; i + 16 <= n; i += 16) {
            const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
            const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
            const __m128i lo = _mm_unpacklo_epi8(va, vb), hi = _mm_unpackhi_epi8(va, vb);
            __m128i* out = reinterpret_cast<__m128i*>(acc + i);
            const __m128i s0 = _mm_madd_epi16(_mm_unpacklo_epi8(lo, zero), w);
            const __m128i s1 = _mm_madd_epi16(_mm_unpackhi_epi8(lo, zero), w);
            const __m128i s2 = _mm_madd_epi16(_mm_unpacklo_epi8(hi, zero), w);
            const __m128i s3 = _mm_madd_epi16(_mm_unpackhi_epi8(hi, zero), w);
            _mm_storeu_si128(out, _mm_add_epi32(_mm_loadu_si128(out), s0));
            _mm_storeu_si128(out + 1, _mm_add_epi32(_mm_loadu_si128(out + 1), s1));
            _mm_storeu_si128(out + 2, _mm_add_epi32(_mm_loadu_si128(out + 2), s2));
            _mm_storeu_si128(out + 3, _mm_add_epi32(_mm_loadu_si128(out + 3), s3));
        }
#endif
        for (; i < n; ++i) acc[i] += wa * a[i] + wb * b[i];
    }
    if (k < taps) {
        const uint8_t* a = rows[k];
        const uint32_t wa = weights[k];
        for (size_t i = 0; i < n; ++i) acc[i] += wa * a[i];
    }
}

// Row values between the passes: 7 fractional bits, so they fit int16 for the
// pair-wise multiply-add of the horizontal pass (255 << 7 = 32640).
constexpr int kRowFractionBits = 7;

// One output row's pixels from the vertically filtered row: four channels at
// once, two taps a multiply-add on x86.
#if defined(__GNUC__) && defined(__x86_64__) && defined(__linux__)
__attribute__((target_clones("avx2", "default")))
#endif
void filter_row(const uint16_t* row, uint8_t* dst, uint32_t width, const AxisTaps& tx) {
    constexpr int kShift = kWeightBits + kRowFractionBits;
    constexpr uint32_t kHalf = 1u << (kShift - 1);
    for (uint32_t ox = 0; ox < width; ++ox, dst += 4) {
        const uint16_t* in = row + size_t(tx.first[ox]) * 4;
        uint32_t k = tx.offset[ox];
        const uint32_t end = tx.offset[ox + 1];
#if defined(__SSE2__)
        __m128i sum = _mm_set1_epi32(int32_t(kHalf));
        for (; k + 1 < end; k += 2, in += 8) {
            // (channel c of tap k, of tap k + 1) pairs against (w_k, w_k+1).
            const __m128i p = _mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(in)),
                                                 _mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + 4)));
            const __m128i w = _mm_set1_epi32(int32_t(uint32_t(tx.weight[k]) | (uint32_t(tx.weight[k + 1]) << 16)));
            sum = _mm_add_epi32(sum, _mm_madd_epi16(p, w));
        }
        alignas(16) uint32_t c[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(c), sum);
#else
        uint32_t c[4] = {kHalf, kHalf, kHalf, kHalf};
#endif
        for (; k < end; ++k, in += 4) {
            const uint32_t w = tx.weight[k];
            for (int ch = 0; ch < 4; ++ch) c[ch] += w * in[ch];
        }
        for (int ch = 0; ch < 4; ++ch) dst[ch] = uint8_t(c[ch] >> kShift);
    }
}

// Vertical taps into one 32-bit accumulator row, rounded to the 16-bit row,
// then the horizontal taps; all four channels alike, so the byte order does
// not matter.
void resample(const platform::RgbaImage& src, platform::RgbaImage& out, const AxisTaps& tx, const AxisTaps& ty) {
    const size_t src_row = size_t(src.width) * 4;
    std::vector<uint32_t> acc(src_row);
    std::vector<uint16_t> row(src_row);
    std::vector<const uint8_t*> rows;
    constexpr int kDrop = kWeightBits - kRowFractionBits;
    for (uint32_t oy = 0; oy < out.height; ++oy) {
        std::fill(acc.begin(), acc.end(), 0u);
        const uint32_t taps = ty.offset[oy + 1] - ty.offset[oy];
        rows.resize(taps);
        for (uint32_t k = 0; k < taps; ++k) rows[k] = src.rgba.data() + size_t(ty.first[oy] + k) * src_row;
        accumulate_rows(acc.data(), src_row, rows.data(), ty.weight.data() + ty.offset[oy], taps);
        for (size_t i = 0; i < src_row; ++i) row[i] = uint16_t((acc[i] + (1u << (kDrop - 1))) >> kDrop);
        filter_row(row.data(), out.rgba.data() + size_t(oy) * out.width * 4, out.width, tx);
    }
}

enum class Filter { Triangle, Box };

Result<platform::RgbaImage> scale(const platform::RgbaImage& src, uint32_t width, uint32_t height, Filter filter) {
    constexpr uint32_t kMax = uint32_t(std::numeric_limits<int>::max() / 4);
    if (src.width == 0 || src.height == 0 || width == 0 || height == 0) return err("cannot scale an empty image");
    if (src.width > kMax || width > kMax || src.height > kMax || height > kMax) return err("image too large to scale");
    if (src.rgba.size() < size_t(src.width) * src.height * 4) return err("image buffer too small");
    platform::RgbaImage out;
    out.width = width;
    out.height = height;
    out.rgba.resize(size_t(width) * height * 4);
    if (filter == Filter::Box)
        resample(src, out, box_taps(src.width, width), box_taps(src.height, height));
    else
        resample(src, out, triangle_taps(src.width, width), triangle_taps(src.height, height));
    return out;
}

}  // namespace

Result<platform::RgbaImage> resize_triangle(const platform::RgbaImage& src, uint32_t width, uint32_t height) {
    return scale(src, width, height, Filter::Triangle);
}

Result<platform::RgbaImage> thumbnail_box(const platform::RgbaImage& src, uint32_t width, uint32_t height) {
    return scale(src, width, height, Filter::Box);
}

Result<std::vector<uint8_t>> encode_jpeg_rgb(const platform::RgbaImage& img, int quality) {
    if (img.width == 0 || img.height == 0 || img.rgba.size() < size_t(img.width) * img.height * 4 ||
        img.width > uint32_t(std::numeric_limits<int>::max() / 4) ||
        img.height > uint32_t(std::numeric_limits<int>::max()))
        return err("cannot encode an empty or malformed image");
    std::unique_ptr<void, int (*)(tjhandle)> tj(tjInitCompress(), tjDestroy);
    if (!tj) return err("JPEG encoder unavailable");
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    // RGBX: the fourth byte (alpha) is ignored.
    int rc = tjCompress2(tj.get(), img.rgba.data(), int(img.width), int(img.width * 4), int(img.height), TJPF_RGBX,
                         &jpeg, &size, TJSAMP_420, quality, 0);
    if (rc != 0) {
        std::string why = tjGetErrorStr2(tj.get());
        tjFree(jpeg);
        return err("JPEG encoding failed: " + why);
    }
    std::vector<uint8_t> out(jpeg, jpeg + size);
    tjFree(jpeg);
    return out;
}

std::string base64_encode(const std::vector<uint8_t>& bytes) {
    return qorvel::base64_encode(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::string thumbnail_data_url(const platform::RgbaImage& preview) {
    auto jpeg = encode_jpeg_rgb(preview, kPreviewJpegQuality);
    if (!jpeg) return {};
    return "data:image/jpeg;base64," + base64_encode(*jpeg);
}

}  // namespace qorvel::image
