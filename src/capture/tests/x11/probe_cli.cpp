// Prints one probe's JSON reply: sources | game | perf | bench; or with
// share SOURCE PROFILE FILE [then COMMAND FILE2], writes the fifth frame of a
// share session to FILE (and, after running COMMAND, the tenth to FILE2);
// with pointer X Y, moves the mouse pointer there (root coordinates).
// With --own-window first, the process maps a window of its own (titled with
// a game's name) before probing; it must appear in neither reply.
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "qorvel/capture/probes.h"
#include "qorvel/share/share_session.h"

namespace {

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    auto* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
    xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(r);
    return a;
}

// Maps "Minecraft (own window)" and waits until the window manager lists it.
xcb_connection_t* map_own_window() {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) return nullptr;
    xcb_screen_t* s = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    xcb_window_t w = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, w, s->root, 0, 0, 400, 300, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      s->root_visual, 0, nullptr);
    const char title[] = "Minecraft (own window)";
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, atom(c, "_NET_WM_NAME"), atom(c, "UTF8_STRING"), 8,
                        sizeof title - 1, title);
    const char cls[] = "qorvel\0Qorvel";
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, sizeof cls, cls);
    uint32_t pid = uint32_t(getpid());
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, atom(c, "_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &pid);
    xcb_map_window(c, w);
    xcb_flush(c);
    const xcb_atom_t list = atom(c, "_NET_CLIENT_LIST_STACKING");
    for (int i = 0; i < 100; ++i) {
        auto* r = xcb_get_property_reply(c, xcb_get_property(c, 0, s->root, list, XCB_ATOM_WINDOW, 0, 1024), nullptr);
        bool listed = false;
        if (r) {
            auto* ids = static_cast<xcb_window_t*>(xcb_get_property_value(r));
            for (int k = 0; k < xcb_get_property_value_length(r) / 4; ++k) listed = listed || ids[k] == w;
            std::free(r);
        }
        if (listed) break;
        usleep(50 * 1000);
    }
    return c;
}

}  // namespace

int main(int argc, char** argv) {
    int arg = 1;
    xcb_connection_t* own = nullptr;
    if (arg < argc && std::string(argv[arg]) == "--own-window") {
        own = map_own_window();
        if (!own) {
            std::fprintf(stderr, "cannot map own window\n");
            return 1;
        }
        ++arg;
    }
    const std::string what = arg < argc ? argv[arg] : "";
    if (what == "pointer" && arg + 2 < argc) {
        xcb_connection_t* c = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(c)) return 1;
        xcb_screen_t* s = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        xcb_warp_pointer(c, XCB_NONE, s->root, 0, 0, 0, 0, int16_t(std::atoi(argv[arg + 1])),
                         int16_t(std::atoi(argv[arg + 2])));
        // A round trip: the pointer has moved once this returns.
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
        xcb_disconnect(c);
        return 0;
    }
    if (what == "share" && arg + 3 < argc) {
        auto session = qorvel::share::open_share_session(argv[arg + 1], argv[arg + 2]);
        if (!session) {
            std::fprintf(stderr, "%s\n", session.error().c_str());
            return 1;
        }
        // The last picture the session returned, as it sends only changes
        // within a second.
        const qorvel::share::I420Frame* frame = nullptr;
        auto frames = [&](uint64_t from, const char* path) {
            for (uint64_t i = from; i < from + 5; ++i) {
                auto f = (*session)->next_frame(i);
                if (!f) {
                    std::fprintf(stderr, "%s\n", f.error().c_str());
                    return false;
                }
                if (*f) frame = *f;
                usleep(100 * 1000);
            }
            if (!frame) {
                std::fprintf(stderr, "no picture\n");
                return false;
            }
            FILE* out = std::fopen(path, "wb");
            const bool ok = out && std::fwrite(frame->bytes.data(), 1, frame->bytes.size(), out) == frame->bytes.size();
            if (out) std::fclose(out);
            return ok;
        };
        if (!frames(0, argv[arg + 3])) return 1;
        if (arg + 6 < argc && std::string(argv[arg + 4]) == "then") {
            if (std::system(argv[arg + 5]) != 0) return 1;
            if (!frames(5, argv[arg + 6])) return 1;
        }
        return 0;
    }
    qorvel::Json out;
    if (what == "sources")
        out = qorvel::probes::get_desktop_sources();
    else if (what == "game")
        out = qorvel::probes::get_active_game();
    else if (what == "bench")
        out = qorvel::probes::run_path_b_benchmarks();
    else if (what == "perf") {
        auto r = qorvel::probes::get_process_tree_perf();
        if (!r) {
            std::fprintf(stderr, "%s\n", r.error().c_str());
            return 1;
        }
        out = *r;
    } else {
        std::fprintf(stderr,
                     "usage: %s [--own-window] sources|game|perf|bench | share SOURCE PROFILE FILE | pointer X Y\n",
                     argv[0]);
        return 2;
    }
    std::puts(out.dump().c_str());
    if (own) xcb_disconnect(own);
    return 0;
}
