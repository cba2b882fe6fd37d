/* A plain top-level window for capture tests:
 *   capture_test_window TITLE WIDTH HEIGHT [WM_CLASS] [RRGGBB]
 * Sets _NET_WM_NAME, WM_NAME, WM_CLASS and _NET_WM_PID, maps the window and
 * stays until killed. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
#include <xcb/xcb.h>

static xcb_atom_t atom(xcb_connection_t *c, const char *name) {
    xcb_intern_atom_reply_t *r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, (uint16_t)strlen(name), name), NULL);
    xcb_atom_t a = r ? r->atom : XCB_ATOM_NONE;
    free(r);
    return a;
}

int main(int argc, char **argv) {
    if (argc < 4) {
        fprintf(stderr, "usage: %s TITLE WIDTH HEIGHT [WM_CLASS] [RRGGBB]\n", argv[0]);
        return 2;
    }
    const char *title = argv[1];
    uint16_t width = (uint16_t)atoi(argv[2]), height = (uint16_t)atoi(argv[3]);
    const char *cls = argc > 4 ? argv[4] : "qorvel-test";
    uint32_t colour = argc > 5 ? (uint32_t)strtoul(argv[5], NULL, 16) : 0x3366cc;

    xcb_connection_t *c = xcb_connect(NULL, NULL);
    if (xcb_connection_has_error(c)) {
        fprintf(stderr, "cannot connect to X\n");
        return 1;
    }
    xcb_screen_t *s = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    xcb_window_t w = xcb_generate_id(c);
    uint32_t values[2] = {colour, XCB_EVENT_MASK_EXPOSURE};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, w, s->root, 0, 0, width, height, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      s->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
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
    xcb_generic_event_t *e;
    while ((e = xcb_wait_for_event(c)) != NULL) free(e);
    xcb_disconnect(c);
    return 0;
}
