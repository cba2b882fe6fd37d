/* A plain top-level window for capture tests:
 *   capture_test_window TITLE WIDTH HEIGHT [WM_CLASS] [RRGGBB] [PATTERN] [X,Y] [CURSOR]
 * Sets _NET_WM_NAME, WM_NAME, WM_CLASS and _NET_WM_PID, maps the window and
 * stays until killed. PATTERN "quad" draws four quadrants (red, green, blue,
 * white from the top left, clockwise), "halves" a magenta left and a cyan
 * right half, on every exposure; "moving" repaints the whole window 30 times
 * a second (a colour that changes and a band that moves, as a game would);
 * "partial" draws the quadrants and repaints only a box of a sixth of the
 * width and height in the middle 30 times a second (a small animation over
 * still content); "solid" (the default) only the colour.
 * With X,Y the window bypasses the window manager (override-redirect) at
 * that place, above the others; with CURSOR, the pointer over it shows that
 * glyph of the core cursor font (0 is an X centred on its hotspot). */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
#include <xcb/xcb.h>

// The colour of frame N of the animated patterns: a different one every frame.
static uint32_t frame_colour(uint32_t frame) {
    return ((frame * 7) & 0xff) << 16 | ((frame * 3) & 0xff) << 8 | ((255 - frame * 5) & 0xff);
}

static xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, (uint16_t)strlen(name), name), NULL);
    xcb_atom_t a = r ? r->atom : XCB_ATOM_NONE;
    free(r);
    return a;
}

int main(int argc, char** argv) {
    if (argc < 4) {
        fprintf(stderr, "usage: %s TITLE WIDTH HEIGHT [WM_CLASS] [RRGGBB]\n", argv[0]);
        return 2;
    }
    const char* title = argv[1];
    uint16_t width = (uint16_t)atoi(argv[2]), height = (uint16_t)atoi(argv[3]);
    const char* cls = argc > 4 ? argv[4] : "qorvel-test";
    uint32_t colour = argc > 5 ? (uint32_t)strtoul(argv[5], NULL, 16) : 0x3366cc;
    const char* pattern = argc > 6 ? argv[6] : "solid";
    int override = 0, x = 0, y = 0;
    if (argc > 7 && sscanf(argv[7], "%d,%d", &x, &y) == 2) override = 1;
    const int glyph = argc > 8 ? atoi(argv[8]) : -1;

    xcb_connection_t* c = xcb_connect(NULL, NULL);
    if (xcb_connection_has_error(c)) {
        fprintf(stderr, "cannot connect to X\n");
        return 1;
    }
    xcb_screen_t* s = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    xcb_window_t w = xcb_generate_id(c);
    xcb_cursor_t cursor = XCB_NONE;
    if (glyph >= 0) {
        xcb_font_t font = xcb_generate_id(c);
        xcb_open_font(c, font, 6, "cursor");
        cursor = xcb_generate_id(c);
        xcb_create_glyph_cursor(c, cursor, font, font, (uint16_t)glyph, (uint16_t)(glyph + 1), 0, 0, 0, 0xffff, 0xffff,
                                0xffff);
    }
    uint32_t values[4] = {colour, (uint32_t) override, XCB_EVENT_MASK_EXPOSURE, cursor};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, w, s->root, (int16_t)x, (int16_t)y, width, height, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, s->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK | XCB_CW_CURSOR, values);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, atom(c, "_NET_WM_NAME"), atom(c, "UTF8_STRING"), 8,
                        (uint32_t)strlen(title), title);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, (uint32_t)strlen(title),
                        title);
    char class_prop[256];
    size_t n = strlen(cls);
    if (n > 120) n = 120;
    memcpy(class_prop, cls, n);
    class_prop[n] = '\0';
    memcpy(class_prop + n + 1, cls, n);
    class_prop[2 * n + 1] = '\0';
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, (uint32_t)(2 * n + 2),
                        class_prop);
    uint32_t pid = (uint32_t)getpid();
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, atom(c, "_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &pid);
    xcb_map_window(c, w);
    xcb_flush(c);
    printf("0x%x\n", w);
    fflush(stdout);
    xcb_gcontext_t gc = xcb_generate_id(c);
    xcb_create_gc(c, gc, w, 0, NULL);
    xcb_generic_event_t* e;
    if (strcmp(pattern, "partial") == 0) {
        const uint16_t hw = width / 2, hh = height / 2, bw = width / 6 ? width / 6 : 1,
                       bh = height / 6 ? height / 6 : 1;
        const uint32_t quad[4] = {0xff0000, 0x00ff00, 0x0000ff, 0xffffff};
        const xcb_rectangle_t parts[4] = {{0, 0, hw, hh},
                                          {(int16_t)hw, 0, (uint16_t)(width - hw), hh},
                                          {(int16_t)hw, (int16_t)hh, (uint16_t)(width - hw), (uint16_t)(height - hh)},
                                          {0, (int16_t)hh, hw, (uint16_t)(height - hh)}};
        for (uint32_t frame = 0; !xcb_connection_has_error(c); ++frame) {
            int exposed = frame == 0;
            while ((e = xcb_poll_for_event(c)) != NULL) {
                if ((e->response_type & 0x7f) == XCB_EXPOSE) exposed = 1;
                free(e);
            }
            for (int i = 0; exposed && i < 4; ++i) {
                xcb_change_gc(c, gc, XCB_GC_FOREGROUND, &quad[i]);
                xcb_poly_fill_rectangle(c, w, gc, 1, &parts[i]);
            }
            const uint32_t bg = frame_colour(frame);
            xcb_rectangle_t box = {(int16_t)((width - bw) / 2), (int16_t)((height - bh) / 2), bw, bh};
            xcb_change_gc(c, gc, XCB_GC_FOREGROUND, &bg);
            xcb_poly_fill_rectangle(c, w, gc, 1, &box);
            xcb_flush(c);
            usleep(33333);
        }
        xcb_disconnect(c);
        return 0;
    }
    if (strcmp(pattern, "moving") == 0) {
        for (uint32_t frame = 0; !xcb_connection_has_error(c); ++frame) {
            while ((e = xcb_poll_for_event(c)) != NULL) free(e);
            const uint32_t bg = frame_colour(frame);
            const uint32_t band = 0xffffff ^ bg;
            const uint16_t bw = width / 8 ? width / 8 : 1;
            xcb_rectangle_t all = {0, 0, width, height}, moving = {(int16_t)((frame * 16) % width), 0, bw, height};
            xcb_change_gc(c, gc, XCB_GC_FOREGROUND, &bg);
            xcb_poly_fill_rectangle(c, w, gc, 1, &all);
            xcb_change_gc(c, gc, XCB_GC_FOREGROUND, &band);
            xcb_poly_fill_rectangle(c, w, gc, 1, &moving);
            xcb_flush(c);
            usleep(33333);
        }
        xcb_disconnect(c);
        return 0;
    }
    while ((e = xcb_wait_for_event(c)) != NULL) {
        if ((e->response_type & 0x7f) == XCB_EXPOSE && strcmp(pattern, "solid") != 0) {
            uint16_t hw = width / 2, hh = height / 2;
            struct {
                uint32_t rgb;
                xcb_rectangle_t r;
            } parts[4];
            int n = 0;
            if (strcmp(pattern, "quad") == 0) {
                parts[n++] = (typeof(parts[0])){0xff0000, {0, 0, hw, hh}};
                parts[n++] = (typeof(parts[0])){0x00ff00, {(int16_t)hw, 0, (uint16_t)(width - hw), hh}};
                parts[n++] = (typeof(parts[0])){
                    0x0000ff, {(int16_t)hw, (int16_t)hh, (uint16_t)(width - hw), (uint16_t)(height - hh)}};
                parts[n++] = (typeof(parts[0])){0xffffff, {0, (int16_t)hh, hw, (uint16_t)(height - hh)}};
            } else {
                parts[n++] = (typeof(parts[0])){0xff00ff, {0, 0, hw, height}};
                parts[n++] = (typeof(parts[0])){0x00ffff, {(int16_t)hw, 0, (uint16_t)(width - hw), height}};
            }
            for (int i = 0; i < n; ++i) {
                xcb_change_gc(c, gc, XCB_GC_FOREGROUND, &parts[i].rgb);
                xcb_poly_fill_rectangle(c, w, gc, 1, &parts[i].r);
            }
            xcb_flush(c);
        }
        free(e);
    }
    xcb_disconnect(c);
    return 0;
}
