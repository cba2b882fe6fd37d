/*
 * Lets backends check whether a window was registered as the program's own.
 */
#pragma once
#include "qorvel/platform/capture.h"

namespace qorvel::platform {
bool is_registered_own_window(WindowHandle w);
}
