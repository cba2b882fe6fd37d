#pragma once
// Previews of share sources: exact-size scaling, JPEG, data URLs.
#include <string>
#include <string_view>
#include <vector>

#include "qorvel/core/result.h"
#include "qorvel/platform/image.h"

namespace qorvel::image {

inline constexpr uint32_t kPreviewWidth = 320;
inline constexpr uint32_t kPreviewHeight = 180;
inline constexpr int kPreviewJpegQuality = 75;

// Exactly width x height, aspect ratio not kept. Triangle (tent) filter, its
// support widened to the scale factor when shrinking.
Result<platform::RgbaImage> resize_triangle(const platform::RgbaImage& src, uint32_t width, uint32_t height);
// Exactly width x height; each target pixel is the area-weighted average of
// the source pixels it covers.
Result<platform::RgbaImage> thumbnail_box(const platform::RgbaImage& src, uint32_t width, uint32_t height);

// The image's RGB as JPEG (alpha dropped).
Result<std::vector<uint8_t>> encode_jpeg_rgb(const platform::RgbaImage& img, int quality);

// Standard alphabet, "=" padding.
std::string base64_encode(const std::vector<uint8_t>& bytes);

// "data:image/jpeg;base64,..." of the image at quality 75; empty when
// encoding fails.
std::string thumbnail_data_url(const platform::RgbaImage& preview);

}  // namespace qorvel::image
