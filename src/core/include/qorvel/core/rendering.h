#pragma once
// How the windows and the web engine draw: on the GPU, or in software when
// the display's only OpenGL would be a software rasteriser (which then costs
// start-up time and memory and draws no faster than the engine's own
// software path).
#include <functional>
#include <string_view>

namespace qorvel::rendering {

enum class Mode { gpu, software };

// What the display offers for OpenGL.
enum class DisplayGl { hardware, software_only, unknown };

// Environment variable of the setting: "gpu", "software", or "auto" (also
// unset, empty or anything else): software only when the probe finds no
// hardware OpenGL. The probe runs in "auto" only.
inline constexpr char kSettingEnv[] = "QORVEL_RENDERING";

Mode choose(std::string_view setting, const std::function<DisplayGl()>& probe);

}  // namespace qorvel::rendering
