#pragma once
// Drawing the mouse pointer into a captured picture. No system types, so it
// is built and tested on every platform.
#include <cstddef>
#include <cstdint>

namespace qorvel::platform {

// A pointer shape as the X server reports it: premultiplied ARGB words
// (0xAARRGGBB), `width` words a row.
struct PointerImage {
    uint32_t width = 0;
    uint32_t height = 0;
    const uint32_t* argb = nullptr;
};

// Byte order of the picture's pixels; the fourth byte is left as it is.
enum class PixelOrder { bgrx, rgbx };

// Composites `pointer` with its top-left corner at (x, y) of a picture of
// width x height pixels, rows `stride` bytes apart. Only the part that lies
// inside the picture is touched, so the pointer may reach past any edge or
// lie wholly outside. Returns whether any pixel of the picture was covered.
bool blend_pointer(uint8_t* picture, uint32_t width, uint32_t height, size_t stride, PixelOrder order,
                   const PointerImage& pointer, int64_t x, int64_t y);

}  // namespace qorvel::platform
