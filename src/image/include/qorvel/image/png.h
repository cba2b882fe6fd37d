#pragma once
// The clip's PNG writer.
#include <cstddef>
#include <cstdint>
#include <string>

#include "qorvel/core/result.h"
#include "qorvel/platform/image.h"

namespace qorvel::image {

// PNG encoder settings: the colour type, one filter for every row (none,
// Sub or Up) and the Deflate level (1 fastest to 12 smallest).
enum class PngFilter { none = 0, sub = 1, up = 2 };
struct PngSettings {
    bool rgb_when_opaque = true;  // colour type RGB when every alpha is 255
    PngFilter filter = PngFilter::sub;
    int level = 6;
    int threads = 0;  // row bands compressed at once; 0: one a core, up to 8
};

// 4-byte pixels, rows `stride` bytes apart: RGBA, or the X server's BGRX
// (blue, green, red, unused; always opaque).
struct PixelView {
    enum class Order { rgba, bgrx };
    const uint8_t* data = nullptr;
    size_t stride = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    Order order = Order::rgba;
};

// PNG with 8 bits per channel: RGBA, or RGB when the settings allow it and
// the image is opaque. The defaults suit screen captures (flat areas, text,
// some photos): chosen from a sweep over colour type, filter and level on
// real screens, they give files no larger than a default-settings encoder
// at several times its speed. Large pictures are compressed in row bands on
// several threads, one IDAT chunk per band, joined into one zlib stream; the
// level makes up for the history each band starts without.
Result<std::string> encode_png(const platform::RgbaImage& image, const PngSettings& settings = {});
Result<std::string> encode_png(const PixelView& pixels, const PngSettings& settings = {});

}  // namespace qorvel::image
