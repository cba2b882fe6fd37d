/*
 * Asks the X server named by DISPLAY whether it offers DRI3, DRI2 or NV-GLX, over a connection
 * made for this alone, and maps the answers to hardware, software_only or unknown.
 */
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

#include "qorvel/platform/display_gl.h"

namespace qorvel::platform {

rendering::DisplayGl display_gl() {
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name) return rendering::DisplayGl::unknown;
    xcb_connection_t* c = xcb_connect(name, nullptr);
    if (!c || xcb_connection_has_error(c)) {
        if (c) xcb_disconnect(c);
        return rendering::DisplayGl::unknown;
    }
    const char* direct[] = {"DRI3", "DRI2", "NV-GLX"};
    xcb_query_extension_cookie_t cookies[3];
    // All three queries are sent before any reply is awaited, so their replies are waited for
    // together.
    for (int i = 0; i < 3; ++i) cookies[i] = xcb_query_extension(c, uint16_t(std::strlen(direct[i])), direct[i]);
    bool hardware = false, answered = false;
    for (auto cookie : cookies) {
        if (auto* r = xcb_query_extension_reply(c, cookie, nullptr)) {
            answered = true;
            hardware = hardware || r->present;
            std::free(r);
        }
    }
    xcb_disconnect(c);
    // Any one present extension means hardware; no reply at all gives unknown, not software_only.
    if (!answered) return rendering::DisplayGl::unknown;
    return hardware ? rendering::DisplayGl::hardware : rendering::DisplayGl::software_only;
}

}  // namespace qorvel::platform
