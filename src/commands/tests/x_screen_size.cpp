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

// Paints a rectangle of the root window in 0xRRGGBB (on a 24-bit TrueColor
// screen) and waits until the server has drawn it.
bool x_fill_root(int x, int y, unsigned w, unsigned h, unsigned long rgb) {
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) return false;
    const Window root = DefaultRootWindow(dpy);
    GC gc = XCreateGC(dpy, root, 0, nullptr);
    XSetSubwindowMode(dpy, gc, IncludeInferiors);
    XSetForeground(dpy, gc, rgb);
    XFillRectangle(dpy, root, gc, x, y, w, h);
    XSync(dpy, False);
    XFreeGC(dpy, gc);
    XCloseDisplay(dpy);
    return true;
}
