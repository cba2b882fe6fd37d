#pragma once
// 4-byte-per-pixel frames to planar I420 (BT.601 limited range, integer
// arithmetic). Byte 0 of a pixel is weighted as blue, byte 1 as green, byte 2
// as red; byte 3 is never read. Chroma comes from the truncated average of
// each 2x2 block.
#include <cstdint>
#include <span>
#include <vector>

#include "qorvel/core/result.h"

namespace qorvel::capture {

// Fastest bit-exact implementation for this processor (SIMD, chosen at run
// time, with a scalar fallback). Fails, writing nothing, when the width or
// height is odd or a buffer is shorter than the layout needs:
// frame w*h*4, y w*h, u and v (w/2)*(h/2) bytes.
Status rgba_to_i420(std::span<const uint8_t> frame, uint32_t width, uint32_t height, std::span<uint8_t> y,
                    std::span<uint8_t> u, std::span<uint8_t> v);

// The plain reference routine; same checks.
Status rgba_to_i420_scalar(std::span<const uint8_t> frame, uint32_t width, uint32_t height, std::span<uint8_t> y,
                           std::span<uint8_t> u, std::span<uint8_t> v);

// Name of the SIMD target rgba_to_i420 dispatches to ("AVX2", "SSE4", ...).
const char* rgba_to_i420_target();

// Every Highway target rgba_to_i420 has a kernel for that this processor
// runs, including the opt-in AVX-512 VNNI/VBMI one (for tests and benchmarks,
// with hwy::SetSupportedTargetsForTest).
std::vector<int64_t> rgba_to_i420_targets();

}  // namespace qorvel::capture
