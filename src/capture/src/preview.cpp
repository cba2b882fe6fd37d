/*
 * Scales RGBA images with libyuv and encodes them as JPEG and base64 data URLs for preview
 * thumbnails. Both resize functions share one checked scale routine and differ only in the filter,
 * bilinear or box. thumbnail_data_url encodes at kPreviewJpegQuality and returns an empty string
 * when encoding fails.
 */
#include "qorvel/capture/preview.h"

#include <libyuv/scale_argb.h>
#include "qorvel/core/base64.h"
#include <turbojpeg.h>

#include <limits>
#include <memory>

namespace qorvel::capture {
namespace {

Result<platform::RgbaImage> scale(const platform::RgbaImage& src, uint32_t width, uint32_t height,
                                  libyuv::FilterMode mode) {
    // Sizes above int max / 4 are refused so that the row stride, width * 4, still fits the int
    // that libyuv takes.
    constexpr uint32_t kMax = uint32_t(std::numeric_limits<int>::max() / 4);
    if (src.width == 0 || src.height == 0 || width == 0 || height == 0)
        return err("cannot scale an empty image");
    if (src.width > kMax || width > kMax || src.height > kMax || height > kMax)
        return err("image too large to scale");
    // The source buffer must hold every pixel the width and height claim, because libyuv reads
    // through the raw pointer and is given no length.
    if (src.rgba.size() < size_t(src.width) * src.height * 4) return err("image buffer too small");
    platform::RgbaImage out;
    out.width = width;
    out.height = height;
    out.rgba.resize(size_t(width) * height * 4);
    // The channel order does not matter to the filters: all four scale alike.
    int rc = libyuv::ARGBScale(src.rgba.data(), int(src.width * 4), int(src.width), int(src.height),
                               out.rgba.data(), int(width * 4), int(width), int(height), mode);
    if (rc != 0) return err("scaling failed");
    return out;
}

}  // namespace

Result<platform::RgbaImage> resize_triangle(const platform::RgbaImage& src, uint32_t width, uint32_t height) {
    return scale(src, width, height, libyuv::kFilterBilinear);
}

Result<platform::RgbaImage> thumbnail_box(const platform::RgbaImage& src, uint32_t width, uint32_t height) {
    return scale(src, width, height, libyuv::kFilterBox);
}

Result<std::vector<uint8_t>> encode_jpeg_rgb(const platform::RgbaImage& img, int quality) {
    if (img.width == 0 || img.height == 0 || img.rgba.size() < size_t(img.width) * img.height * 4 ||
        img.width > uint32_t(std::numeric_limits<int>::max() / 4) ||
        img.height > uint32_t(std::numeric_limits<int>::max()))
        return err("cannot encode an empty or malformed image");
    // tjDestroy frees the handle on every return path, including the error returns.
    std::unique_ptr<void, int (*)(tjhandle)> tj(tjInitCompress(), tjDestroy);
    if (!tj) return err("JPEG encoder unavailable");
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    // RGBX: the fourth byte (alpha) is ignored.
    int rc = tjCompress2(tj.get(), img.rgba.data(), int(img.width), int(img.width * 4), int(img.height), TJPF_RGBX,
                         &jpeg, &size, TJSAMP_420, quality, 0);
    // The message is copied out while the handle still lives. Any output buffer turbojpeg
    // allocated is released before returning.
    if (rc != 0) {
        std::string why = tjGetErrorStr2(tj.get());
        tjFree(jpeg);
        return err("JPEG encoding failed: " + why);
    }
    // The compressed bytes are copied into a vector so that the buffer turbojpeg owns can be freed
    // straight away.
    std::vector<uint8_t> out(jpeg, jpeg + size);
    tjFree(jpeg);
    return out;
}

std::string base64_encode(const std::vector<uint8_t>& bytes) {
    return qorvel::base64_encode(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::string thumbnail_data_url(const platform::RgbaImage& preview) {
    auto jpeg = encode_jpeg_rgb(preview, kPreviewJpegQuality);
    // Any encoding failure gives an empty string, which callers keep as an empty thumbnail.
    if (!jpeg) return {};
    return "data:image/jpeg;base64," + base64_encode(*jpeg);
}

}  // namespace qorvel::capture
