#pragma once
#include "qorvel/core/rendering.h"

namespace qorvel::platform {

// Whether the display can give this process hardware OpenGL, asked of the
// display server without loading any OpenGL library. X11: the server offers
// direct rendering (DRI3 or DRI2) or NVIDIA's GLX; a server with neither
// (Xvfb, a plain VNC server, most remote displays) only has the software
// rasteriser. Without an X display (or on Windows) the answer is unknown.
rendering::DisplayGl display_gl();

}  // namespace qorvel::platform
