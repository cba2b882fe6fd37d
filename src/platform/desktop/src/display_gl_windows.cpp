#include "qorvel/platform/display_gl.h"

namespace qorvel::platform {

// Windows always has a GPU path (or WARP behind Direct3D): keep the default.
rendering::DisplayGl display_gl() { return rendering::DisplayGl::unknown; }

}  // namespace qorvel::platform
