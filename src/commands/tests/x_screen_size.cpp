// Size of the default screen of $DISPLAY, kept apart from the test sources
// because Xlib's macros clash with them.
#include <X11/Xlib.h>

#include <cstdint>

bool x_screen_size(uint32_t* width, uint32_t* height) {
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) return false;
    *width = static_cast<uint32_t>(DisplayWidth(dpy, DefaultScreen(dpy)));
    *height = static_cast<uint32_t>(DisplayHeight(dpy, DefaultScreen(dpy)));
    XCloseDisplay(dpy);
    return true;
}
