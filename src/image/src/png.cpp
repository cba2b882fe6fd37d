// The clip's PNG writer: one fixed filter, libdeflate, and on large pictures
// row bands compressed on several threads and joined into one zlib stream.
//
// libdeflate only writes whole streams, whose last block is marked final. To
// join bands, each band's stream but the last is walked (without inflating)
// to its last block header, whose final bit is cleared, and is closed with an
// empty stored block, so that the next band starts on a byte boundary as if
// the stream had been flushed there. The walk also counts the bytes the band
// inflates to; any disagreement falls back to one stream on one thread.
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "qorvel/image/png.h"

namespace qorvel::image {

namespace {

void put_be32(std::string& out, uint32_t v) {
    const char b[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    out.append(b, 4);
}

// A chunk whose data are the concatenation of `parts`.
void put_chunk(std::string& out, const char type[4], std::initializer_list<std::string_view> parts) {
    size_t size = 0;
    for (auto p : parts) size += p.size();
    put_be32(out, uint32_t(size));
    const size_t at = out.size();
    out.append(type, 4);
    for (auto p : parts) out.append(p);
    put_be32(out, uint32_t(libdeflate_crc32(0, out.data() + at, size + 4)));
}

// One scanline from 4-byte pixels: the filter byte, then each pixel's Bpp
// channels minus those of the pixel to the left (Sub), above (Up), or
// nothing. Bgrx reads blue, green, red from bytes 0..2 and writes R, G, B.
template <size_t Bpp, bool Bgrx>
void filter_row(const uint8_t* row, const uint8_t* above, uint32_t width, PngFilter filter, uint8_t* out) {
    constexpr auto at = [](size_t c) { return Bgrx ? 2 - c : c; };
    *out++ = uint8_t(filter);
    if (filter == PngFilter::sub) {
        for (size_t c = 0; c < Bpp; ++c) out[c] = row[at(c)];
        for (uint32_t x = 1; x < width; ++x)
            for (size_t c = 0; c < Bpp; ++c) out[x * Bpp + c] = uint8_t(row[x * 4 + at(c)] - row[x * 4 - 4 + at(c)]);
    } else if (filter == PngFilter::up && above) {
        for (uint32_t x = 0; x < width; ++x)
            for (size_t c = 0; c < Bpp; ++c) out[x * Bpp + c] = uint8_t(row[x * 4 + at(c)] - above[x * 4 + at(c)]);
    } else {
        for (uint32_t x = 0; x < width; ++x)
            for (size_t c = 0; c < Bpp; ++c) out[x * Bpp + c] = row[x * 4 + at(c)];
    }
}

bool opaque(const PixelView& px) {
    if (px.order == PixelView::Order::bgrx) return true;
    uint32_t all = 0xFFFFFFFFu;  // no early exit: the loop vectorises
    for (uint32_t y = 0; y < px.height; ++y) {
        const uint8_t* row = px.data + y * px.stride;
        for (uint32_t x = 0; x < px.width; ++x) {
            uint32_t w;
            std::memcpy(&w, row + x * 4, 4);
            all &= w;
        }
    }
    uint8_t alpha[4];
    std::memcpy(alpha, &all, 4);
    return alpha[3] == 255;
}

void filter_rows(const PixelView& px, uint32_t y0, uint32_t y1, bool rgb, PngFilter filter, uint8_t* out) {
    const size_t line = size_t(px.width) * (rgb ? 3 : 4) + 1;
    for (uint32_t y = y0; y < y1; ++y, out += line) {
        const uint8_t* row = px.data + y * px.stride;
        const uint8_t* above = y ? row - px.stride : nullptr;
        if (px.order == PixelView::Order::bgrx)
            filter_row<3, true>(row, above, px.width, filter, out);
        else if (rgb)
            filter_row<3, false>(row, above, px.width, filter, out);
        else
            filter_row<4, false>(row, above, px.width, filter, out);
    }
}

// Least-significant bit first, as Deflate packs them; reads past the end
// give zeros (the walk checks its position against the end).
class Bits {
public:
    Bits(const uint8_t* p, size_t n) : p_(p), n_(n) {}
    size_t pos() const { return pos_; }
    bool past_end() const { return pos_ > n_ * 8; }
    uint64_t window() const {
        const size_t byte = pos_ >> 3;
        uint64_t v = 0;
        if (byte + 8 <= n_ && std::endian::native == std::endian::little)
            std::memcpy(&v, p_ + byte, 8);
        else
            for (size_t i = 0; i < 8 && byte + i < n_; ++i) v |= uint64_t(p_[byte + i]) << (8 * i);
        return v >> (pos_ & 7);
    }
    uint32_t get(unsigned k) {  // k <= 32
        const uint32_t v = uint32_t(window() & ((uint64_t(1) << k) - 1));
        pos_ += k;
        return v;
    }
    void skip(size_t k) { pos_ += k; }
    void align() { pos_ = (pos_ + 7) & ~size_t(7); }

private:
    const uint8_t* p_;
    size_t n_;
    size_t pos_ = 0;
};

// A canonical Huffman code: a table of the codes up to kFast bits, and the
// counts and sorted symbols for the longer ones.
class Huffman {
public:
    static constexpr unsigned kFast = 10;

    bool build(const uint8_t* lengths, unsigned n) {
        std::fill(std::begin(count_), std::end(count_), uint16_t(0));
        for (unsigned i = 0; i < n; ++i) ++count_[lengths[i]];
        count_[0] = 0;
        int left = 1;
        for (unsigned len = 1; len <= 15; ++len) {
            left = (left << 1) - count_[len];
            if (left < 0) return false;  // over-subscribed
        }
        uint16_t offset[16] = {};
        for (unsigned len = 1; len < 15; ++len) offset[len + 1] = uint16_t(offset[len] + count_[len]);
        for (unsigned s = 0; s < n; ++s)
            if (lengths[s]) symbol_[offset[lengths[s]]++] = uint16_t(s);
        std::fill(std::begin(fast_), std::end(fast_), uint16_t(0));
        unsigned code = 0, index = 0;
        for (unsigned len = 1; len <= kFast; ++len, code <<= 1)
            for (unsigned i = 0; i < count_[len]; ++i, ++code) {
                const unsigned rev = reverse(code, len);
                const uint16_t entry = uint16_t(symbol_[index++] << 4 | len);
                for (unsigned k = rev; k < (1u << kFast); k += 1u << len) fast_[k] = entry;
            }
        return true;
    }

    // The next symbol, or -1 for a code that is not in the table.
    int decode(Bits& b) const {
        uint64_t w = b.window();
        if (const uint16_t e = fast_[w & ((1u << kFast) - 1)]) {
            b.skip(e & 15);
            return e >> 4;
        }
        int code = 0, first = 0, index = 0;
        for (unsigned len = 1; len <= 15; ++len, w >>= 1) {
            code |= int(w & 1);
            const int c = count_[len];
            if (code - first < c) {
                b.skip(len);
                return symbol_[index + (code - first)];
            }
            index += c;
            first = (first + c) << 1;
            code <<= 1;
        }
        return -1;
    }

private:
    static unsigned reverse(unsigned code, unsigned len) {
        unsigned r = 0;
        for (unsigned i = 0; i < len; ++i) r = r << 1 | ((code >> i) & 1);
        return r;
    }
    uint16_t fast_[1u << kFast];
    uint16_t count_[16];
    uint16_t symbol_[320];
};

struct DeflateShape {
    size_t last_header_bit = 0;
    size_t end_bit = 0;
    size_t inflated = 0;
};

bool walk_codes(Bits& b, const Huffman& lit, const Huffman& dist, size_t limit, size_t& inflated) {
    static constexpr uint16_t kLenBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                              31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
    static constexpr uint8_t kLenExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                              2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
    static constexpr uint8_t kDistExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                               6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
    for (;;) {
        if (b.pos() > limit) return false;
        const int s = lit.decode(b);
        if (s < 0) return false;
        if (s < 256) {
            ++inflated;
        } else if (s == 256) {
            return true;
        } else {
            if (s - 257 >= 29) return false;
            inflated += kLenBase[s - 257] + b.get(kLenExtra[s - 257]);
            const int d = dist.decode(b);
            if (d < 0 || d >= 30) return false;
            b.skip(kDistExtra[d]);
        }
    }
}

// Where a raw Deflate stream's last block begins and where the stream ends,
// in bits, and how many bytes it inflates to; nullopt when it is malformed.
std::optional<DeflateShape> deflate_shape(const uint8_t* p, size_t n) {
    Bits b(p, n);
    const size_t limit = n * 8;
    DeflateShape shape;
    Huffman lit, dist;
    for (bool final = false; !final;) {
        shape.last_header_bit = b.pos();
        final = b.get(1);
        const uint32_t type = b.get(2);
        if (type == 0) {
            b.align();
            const uint32_t len = b.get(16), nlen = b.get(16);
            if (len != (~nlen & 0xFFFFu)) return std::nullopt;
            b.skip(size_t(len) * 8);
            shape.inflated += len;
        } else if (type == 1) {
            uint8_t lengths[288 + 30];
            std::fill(lengths, lengths + 144, uint8_t(8));
            std::fill(lengths + 144, lengths + 256, uint8_t(9));
            std::fill(lengths + 256, lengths + 280, uint8_t(7));
            std::fill(lengths + 280, lengths + 288, uint8_t(8));
            std::fill(lengths + 288, lengths + 318, uint8_t(5));
            if (!lit.build(lengths, 288) || !dist.build(lengths + 288, 30)) return std::nullopt;
            if (!walk_codes(b, lit, dist, limit, shape.inflated)) return std::nullopt;
        } else if (type == 2) {
            const unsigned nlit = b.get(5) + 257, ndist = b.get(5) + 1, ncode = b.get(4) + 4;
            if (nlit > 286 || ndist > 30) return std::nullopt;
            static constexpr uint8_t kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
            uint8_t code_lengths[19] = {};
            for (unsigned i = 0; i < ncode; ++i) code_lengths[kOrder[i]] = uint8_t(b.get(3));
            Huffman codes;
            if (!codes.build(code_lengths, 19)) return std::nullopt;
            uint8_t lengths[286 + 30] = {};
            for (unsigned i = 0; i < nlit + ndist;) {
                if (b.pos() > limit) return std::nullopt;
                const int s = codes.decode(b);
                if (s < 0) return std::nullopt;
                if (s < 16) {
                    lengths[i++] = uint8_t(s);
                    continue;
                }
                uint8_t value = 0;
                unsigned repeat;
                if (s == 16) {
                    if (i == 0) return std::nullopt;
                    value = lengths[i - 1];
                    repeat = 3 + b.get(2);
                } else if (s == 17) {
                    repeat = 3 + b.get(3);
                } else {
                    repeat = 11 + b.get(7);
                }
                if (i + repeat > nlit + ndist) return std::nullopt;
                std::fill(lengths + i, lengths + i + repeat, value);
                i += repeat;
            }
            if (lengths[256] == 0) return std::nullopt;
            if (!lit.build(lengths, nlit) || !dist.build(lengths + nlit, ndist)) return std::nullopt;
            if (!walk_codes(b, lit, dist, limit, shape.inflated)) return std::nullopt;
        } else {
            return std::nullopt;
        }
        if (b.past_end()) return std::nullopt;
    }
    shape.end_bit = b.pos();
    if ((shape.end_bit + 7) / 8 != n) return std::nullopt;
    return shape;
}

using Compressor = std::unique_ptr<libdeflate_compressor, decltype(&libdeflate_free_compressor)>;

struct Band {
    uint32_t y0 = 0, y1 = 0;
    size_t raw = 0;  // filtered bytes
    uint32_t adler = 1;
    std::string deflate;
    bool ok = false;
};

// Filters and compresses one band as raw Deflate. All but the last band end
// unfinished, byte-aligned, so the next one can follow.
void encode_band(const PixelView& px, bool rgb, const PngSettings& settings, bool last, Band& band) {
    const size_t line = size_t(px.width) * (rgb ? 3 : 4) + 1;
    band.raw = line * (band.y1 - band.y0);
    // Written before it is read: no zero fill.
    std::unique_ptr<uint8_t[]> filtered(new uint8_t[band.raw]);
    filter_rows(px, band.y0, band.y1, rgb, settings.filter, filtered.get());
    band.adler = uint32_t(libdeflate_adler32(1, filtered.get(), band.raw));
    Compressor z(libdeflate_alloc_compressor(std::clamp(settings.level, 1, 12)), libdeflate_free_compressor);
    if (!z) return;
    const size_t bound = libdeflate_deflate_compress_bound(z.get(), band.raw);
    std::unique_ptr<uint8_t[]> out(new uint8_t[bound]);
    const size_t n = libdeflate_deflate_compress(z.get(), filtered.get(), band.raw, out.get(), bound);
    if (n == 0) return;
    filtered.reset();
    if (last) {
        band.deflate.assign(reinterpret_cast<const char*>(out.get()), n);
        band.ok = true;
        return;
    }
    auto shape = deflate_shape(out.get(), n);
    if (!shape || shape->inflated != band.raw) return;
    out[shape->last_header_bit / 8] &= uint8_t(~(1u << (shape->last_header_bit % 8)));
    if (shape->end_bit % 8) out[n - 1] &= uint8_t((1u << (shape->end_bit % 8)) - 1);
    // Header of an empty stored block (not final), padding, LEN 0, NLEN ~0.
    const size_t aligned = (shape->end_bit + 3 + 7) / 8;
    band.deflate.assign(reinterpret_cast<const char*>(out.get()), n);
    band.deflate.resize(aligned, '\0');
    band.deflate.append("\x00\x00\xFF\xFF", 4);
    band.ok = true;
}

unsigned band_count(const PixelView& px, const PngSettings& settings) {
    constexpr uint32_t kMinBandRows = 32;
    constexpr size_t kMinBandPixels = 128 * 1024;
    unsigned threads = settings.threads ? unsigned(settings.threads) : std::thread::hardware_concurrency();
    threads = std::clamp(threads, 1u, 8u);
    const size_t pixels = size_t(px.width) * px.height;
    return unsigned(
        std::clamp<size_t>(std::min<size_t>(px.height / kMinBandRows, pixels / kMinBandPixels), 1, threads));
}

}  // namespace

Result<std::string> encode_png(const PixelView& px, const PngSettings& settings) {
    if (px.width == 0 || px.height == 0 || !px.data || px.stride < size_t(px.width) * 4)
        return err("invalid image: " + std::to_string(px.width) + "x" + std::to_string(px.height));
    if (px.width > 0x7FFFFFFFu || px.height > 0x7FFFFFFFu) return err("PNG encoding failed: image too large");
    const bool rgb = px.order == PixelView::Order::bgrx || (settings.rgb_when_opaque && opaque(px));

    const unsigned n = band_count(px, settings);
    std::vector<Band> bands(n);
    for (unsigned i = 0; i < n; ++i) {
        bands[i].y0 = uint32_t(uint64_t(px.height) * i / n);
        bands[i].y1 = uint32_t(uint64_t(px.height) * (i + 1) / n);
    }
    auto run = [&](unsigned i) {
        try {
            encode_band(px, rgb, settings, i + 1 == bands.size(), bands[i]);
        } catch (const std::bad_alloc&) {
            bands[i].ok = false;
        }
    };
    {
        std::vector<std::jthread> workers;
        for (unsigned i = 1; i < n; ++i) {
            try {
                workers.emplace_back(run, i);
            } catch (const std::system_error&) {
                run(i);  // no thread to be had: this one does the band
            }
        }
        run(0);
    }
    if (!std::all_of(bands.begin(), bands.end(), [](const Band& b) { return b.ok; })) {
        if (n == 1) return err("PNG encoding failed");
        bands.assign(1, Band{});  // one stream on this thread
        bands[0].y1 = px.height;
        run(0);
        if (!bands[0].ok) return err("PNG encoding failed");
    }

    size_t total = 0;
    uint32_t adler = bands[0].adler;
    for (size_t i = 0; i < bands.size(); ++i) {
        total += bands[i].deflate.size();
        if (i) adler = uint32_t(adler32_combine(adler, bands[i].adler, z_off_t(bands[i].raw)));
        if (bands[i].deflate.size() > 0x7FFF0000u) return err("PNG encoding failed: image too large");
    }

    std::string out;
    out.reserve(total + 64 + 12 * bands.size());
    out.append("\x89PNG\r\n\x1a\n", 8);
    const uint8_t ihdr[13] = {uint8_t(px.width >> 24),
                              uint8_t(px.width >> 16),
                              uint8_t(px.width >> 8),
                              uint8_t(px.width),
                              uint8_t(px.height >> 24),
                              uint8_t(px.height >> 16),
                              uint8_t(px.height >> 8),
                              uint8_t(px.height),
                              8,
                              uint8_t(rgb ? 2 : 6),
                              0,
                              0,
                              0};  // depth, colour type, deflate, filtering, no interlace
    put_chunk(out, "IHDR", {std::string_view(reinterpret_cast<const char*>(ihdr), sizeof ihdr)});
    // One IDAT per band: the zlib header before the first, the checksum after the last.
    const char adler_be[4] = {char(adler >> 24), char(adler >> 16), char(adler >> 8), char(adler)};
    for (size_t i = 0; i < bands.size(); ++i) {
        const std::string_view head = i == 0 ? std::string_view("\x78\x5E", 2) : std::string_view();
        const std::string_view tail = i + 1 == bands.size() ? std::string_view(adler_be, 4) : std::string_view();
        put_chunk(out, "IDAT", {head, bands[i].deflate, tail});
        std::string().swap(bands[i].deflate);
    }
    put_chunk(out, "IEND", {});
    return out;
}

Result<std::string> encode_png(const platform::RgbaImage& image, const PngSettings& settings) {
    if (image.width == 0 || image.height == 0 ||
        image.rgba.size() != static_cast<size_t>(image.width) * image.height * 4)
        return err("invalid image: " + std::to_string(image.width) + "x" + std::to_string(image.height) + " with " +
                   std::to_string(image.rgba.size()) + " bytes");
    return encode_png(
        PixelView{image.rgba.data(), size_t(image.width) * 4, image.width, image.height, PixelView::Order::rgba},
        settings);
}

}  // namespace qorvel::image
