#pragma once
#include <cstdint>
#include <vector>

namespace qorvel::platform {

// 8-bit RGBA, rows top to bottom, stride width * 4.
struct RgbaImage {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> rgba;
};

}  // namespace qorvel::platform
