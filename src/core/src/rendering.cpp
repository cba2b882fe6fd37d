#include "qorvel/core/rendering.h"

namespace qorvel::rendering {

Mode choose(std::string_view setting, const std::function<DisplayGl()>& probe) {
    if (setting == "gpu") return Mode::gpu;
    if (setting == "software") return Mode::software;
    // An unknown display keeps the GPU: acceleration is only given up when
    // there is evidence that none exists.
    return probe && probe() == DisplayGl::software_only ? Mode::software : Mode::gpu;
}

}  // namespace qorvel::rendering
