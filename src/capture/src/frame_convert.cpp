/*
 * Validates the plane layout once, then converts either with the reference 2x2 block routine, row
 * pair by row pair, or through the dispatched SIMD kernel, which takes raw pointers and relies on
 * that check.
 */
#include "qorvel/capture/frame_convert.h"

#include <string>

#include "i420_block.h"

namespace qorvel::capture {
namespace {

Status check_layout(size_t frame, uint32_t w, uint32_t h, size_t y, size_t u, size_t v) {
    if (w % 2 != 0 || h % 2 != 0)
        return err("rgba_to_i420: width and height must be even, got " + std::to_string(w) + "x" + std::to_string(h));
    // Sizes are computed in size_t so w*h*4 does not wrap in 32 bits; for 1920x1080 the frame
    // needs 8294400 bytes, y 2073600 and u and v 518400 each. Longer buffers pass and only their
    // prefix is written.
    const size_t pixels = size_t(w) * h;
    const size_t chroma = size_t(w / 2) * (h / 2);
    if (frame < pixels * 4 || y < pixels || u < chroma || v < chroma)
        return err("rgba_to_i420: buffer too small for " + std::to_string(w) + "x" + std::to_string(h));
    return {};
}

}  // namespace

Status rgba_to_i420_scalar(std::span<const uint8_t> frame, uint32_t width, uint32_t height, std::span<uint8_t> y,
                           std::span<uint8_t> u, std::span<uint8_t> v) {
    if (auto s = check_layout(frame.size(), width, height, y.size(), u.size(), v.size()); !s) return s;
    const size_t stride = size_t(width) * 4;
    for (uint32_t row = 0; row < height; row += 2) {
        detail::convert_blocks(frame.data() + row * stride, frame.data() + (row + 1) * stride, 0, width,
                               y.data() + size_t(row) * width, y.data() + size_t(row + 1) * width,
                               u.data() + size_t(row / 2) * (width / 2), v.data() + size_t(row / 2) * (width / 2));
    }
    return {};
}

Status rgba_to_i420(std::span<const uint8_t> frame, uint32_t width, uint32_t height, std::span<uint8_t> y,
                    std::span<uint8_t> u, std::span<uint8_t> v) {
    if (auto s = check_layout(frame.size(), width, height, y.size(), u.size(), v.size()); !s) return s;
    // A zero side passes the layout check, so it is turned away here before the kernel is
    // dispatched.
    if (width == 0 || height == 0) return {};
    detail::rgba_to_i420_simd_unchecked(frame.data(), width, height, y.data(), u.data(), v.data());
    return {};
}

}  // namespace qorvel::capture
