/*
 * Test helpers that turn Base64 text back into bytes with OpenSSL's block decoder, and a PNG
 * buffer back into 8-bit RGBA pixels with libspng, giving an empty optional on any failure. The
 * PNG header is kept beside the pixels so tests can check colour type and bit depth.
 */
#pragma once
// Test helpers: Base64 of a data URL back to bytes, PNG back to pixels.
#include <openssl/evp.h>
#include <spng.h>

#include <optional>
#include <string>

#include "qorvel/platform/image.h"

namespace qorvel::test {

inline std::optional<std::string> decode_base64(const std::string& text) {
    if (text.size() % 4) return std::nullopt;
    std::string out(text.size() / 4 * 3, '\0');
    int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                            reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    if (n < 0) return std::nullopt;
    // EVP_DecodeBlock counts padding as zero output bytes, so they are cut off here: "QQ=="
    // decodes to 3 bytes, minus 2 leaves 1.
    size_t pad = text.size() >= 2 && text.ends_with("==") ? 2 : text.ends_with("=") ? 1 : 0;
    out.resize(static_cast<size_t>(n) - pad);
    return out;
}

struct DecodedPng {
    spng_ihdr ihdr{};
    platform::RgbaImage image;
};

inline std::optional<DecodedPng> decode_png(const std::string& png) {
    spng_ctx* ctx = spng_ctx_new(0);
    spng_set_png_buffer(ctx, png.data(), png.size());
    DecodedPng d;
    size_t size = 0;
    bool ok = spng_get_ihdr(ctx, &d.ihdr) == 0 && spng_decoded_image_size(ctx, SPNG_FMT_RGBA8, &size) == 0;
    if (ok) {
        d.image.width = d.ihdr.width;
        d.image.height = d.ihdr.height;
        // The size comes from spng for RGBA8 output, whatever the file's own colour type.
        d.image.rgba.resize(size);
        ok = spng_decode_image(ctx, d.image.rgba.data(), size, SPNG_FMT_RGBA8, 0) == 0;
    }
    // The context is freed on success and failure alike.
    spng_ctx_free(ctx);
    if (!ok) return std::nullopt;
    return d;
}

}  // namespace qorvel::test
