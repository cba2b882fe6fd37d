// X11 backend (XCB): RandR monitors, the EWMH client list, Composite or
// direct captures, read through a shared-memory segment (MIT-SHM) when the
// server offers it and over the socket (GetImage) otherwise.
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>
#include <xcb/composite.h>
#include <xcb/randr.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <memory>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "app_names.h"
#include "own_windows.h"
#include "x11_connect.h"
#include "qorvel/platform/capture.h"
#include "qorvel/text/unicode.h"

namespace qorvel::platform {
namespace {

// Owns one malloc'd XCB reply and releases it with std::free when it leaves scope. A null reply is
// allowed and is tested through operator bool. Copying is deleted, so each reply has exactly one
// owner.
template <typename T>
struct Freed {
    T* p = nullptr;
    explicit Freed(T* v) : p(v) {}
    ~Freed() { std::free(p); }
    Freed(const Freed&) = delete;
    Freed& operator=(const Freed&) = delete;
    T* operator->() const { return p; }
    explicit operator bool() const { return p != nullptr; }
};

// Bit positions of red, green and blue in a 32-bit pixel, each the lowest set bit of the visual's
// mask. The defaults 16/8/0 are what layout_for_visual keeps for a visual it cannot find.
struct PixelLayout {
    int shift_r = 16, shift_g = 8, shift_b = 0;
};

// Unpacks 32-bit Z-pixmap pixels into opaque RGBA.
void unpack_pixels(const uint8_t* src, size_t count, PixelLayout l, uint8_t* dst) {
    // Red at 16 and blue at 0 means the bytes in memory are blue, green, red, unused. Swapping the
    // first and third bytes and setting the fourth to 0xFF gives RGBA. On a little-endian host,
    // bytes 10 20 30 00 become 30 20 10 FF.
    if (l.shift_r == 16 && l.shift_g == 8 && l.shift_b == 0) {
        // The usual BGRX layout: one swizzle per pixel, which the compiler vectorises.
        for (size_t i = 0; i < count; ++i) {
            uint32_t px;
            std::memcpy(&px, src + i * 4, 4);
            px = ((px >> 16) & 0xFFu) | (px & 0xFF00u) | ((px & 0xFFu) << 16) | 0xFF000000u;
            std::memcpy(dst + i * 4, &px, 4);
        }
        return;
    }
    // Any other layout takes, for each channel, the 8 bits starting at that channel's shift. Alpha
    // is always set to 255.
    for (size_t i = 0; i < count; ++i) {
        uint32_t px;
        std::memcpy(&px, src + i * 4, 4);
        dst[i * 4 + 0] = uint8_t(px >> l.shift_r);
        dst[i * 4 + 1] = uint8_t(px >> l.shift_g);
        dst[i * 4 + 2] = uint8_t(px >> l.shift_b);
        dst[i * 4 + 3] = 255;
    }
}

// A System V segment attached to this process and to the X server, both
// detached again on destruction; kept for the captures that follow. Marked for removal once both are attached,
// so the kernel frees it even if the process dies.
class ShmSegment {
public:
    // Any failed step leaves ok() false. A failed shmget leaves nothing to undo. A failed shmat
    // removes the id. A refused server attach keeps the local mapping, and the destructor detaches
    // it.
    ShmSegment(xcb_connection_t* conn, size_t bytes) : conn_(conn), capacity_(bytes) {
        id_ = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
        if (id_ < 0) return;
        void* p = shmat(id_, nullptr, 0);
        if (p == reinterpret_cast<void*>(-1)) {
            shmctl(id_, IPC_RMID, nullptr);
            id_ = -1;
            return;
        }
        data_ = static_cast<uint8_t*>(p);
        seg_ = xcb_generate_id(conn_);
        // Fails for a server on another machine or in another IPC namespace.
        xcb_generic_error_t* e = xcb_request_check(conn_, xcb_shm_attach_checked(conn_, seg_, uint32_t(id_), 0));
        // This runs only after xcb_request_check has waited for the server's answer, so when the
        // attach succeeded both sides are already attached. The segment then lives until the last
        // of them detaches.
        shmctl(id_, IPC_RMID, nullptr);
        if (e) {
            std::free(e);
            seg_ = 0;
            return;
        }
        attached_ = true;
    }
    ~ShmSegment() {
        // A server detach is sent only when the attach succeeded. The flush sends it before the
        // owner may disconnect.
        if (attached_) xcb_shm_detach(conn_, seg_), xcb_flush(conn_);
        if (data_) shmdt(data_);
    }
    ShmSegment(const ShmSegment&) = delete;
    ShmSegment& operator=(const ShmSegment&) = delete;

    // True only when both this process and the server are attached. segment() tests it before
    // read_pixels hands seg() to ShmGetImage.
    bool ok() const { return attached_; }
    size_t capacity() const { return capacity_; }
    xcb_shm_seg_t seg() const { return seg_; }
    const uint8_t* data() const { return data_; }

private:
    xcb_connection_t* conn_;
    size_t capacity_;
    int id_ = -1;
    uint8_t* data_ = nullptr;
    xcb_shm_seg_t seg_ = 0;
    bool attached_ = false;
};

class X11Capture final : public ScreenCapture {
public:
    // Only CaptureTransport::automatic allows MIT-SHM; any other value sends every read over the
    // socket. Each early return below leaves ok_ false, and every later call then reports error_.
    explicit X11Capture(CaptureTransport transport) : allow_shm_(transport == CaptureTransport::automatic) {
        const char* display = std::getenv("DISPLAY");
        // An unset or empty DISPLAY leaves error_ at its default text.
        if (!display || !*display) return;
        auto x = connect_x11(display);
        if (!x) {
            // A server that does not answer says so; one that is not there is no display.
            if (x.error() != kXNoServer) error_ = x.error();
            return;
        }
        conn_ = x->conn;
        const int screen_no = x->screen;
        const xcb_setup_t* setup = xcb_get_setup(conn_);
        auto it = xcb_setup_roots_iterator(setup);
        // Walks the setup's screen list to the screen the connection names. A number past the last
        // screen leaves ok_ false, though conn_ is still closed by the destructor.
        for (int i = 0; it.rem && i < screen_no; ++i) xcb_screen_next(&it);
        if (!it.rem) return;
        screen_ = it.data;
        root_ = screen_->root;
        // Atoms and extension versions are queried once, here. Later calls only read atoms_ and
        // the randr_monitors_, composite_ and shm_ flags.
        intern_atoms();
        query_extensions();
        ok_ = true;
    }

    ~X11Capture() override {
        seg_.reset();  // detaches through the connection
        if (conn_) xcb_disconnect(conn_);
    }

    Result<std::vector<MonitorHandle>> list_monitors() override {
        if (!ok_) return err(error_);
        if (xcb_connection_has_error(conn_)) return err("the connection to the X server was lost");
        // The root's size now: a connection kept open outlives changes of
        // the screen's size, which its setup data do not follow.
        root_w_ = screen_->width_in_pixels, root_h_ = screen_->height_in_pixels;
        // Without a geometry reply, the size from the setup data stays.
        if (auto geo = geometry(root_)) root_w_ = geo->width, root_h_ = geo->height;
        monitors_.clear();
        if (randr_monitors_) {
            // The last argument asks for active monitors only. Their rectangles are in root
            // coordinates and can reach past the root.
            auto cookie = xcb_randr_get_monitors(conn_, root_, 1);
            Freed<xcb_randr_get_monitors_reply_t> reply(xcb_randr_get_monitors_reply(conn_, cookie, nullptr));
            if (reply) {
                auto it = xcb_randr_get_monitors_monitors_iterator(reply.p);
                for (; it.rem; xcb_randr_monitor_info_next(&it)) {
                    const auto* m = it.data;
                    // Names stay atoms here; monitor_name turns one into text only when asked.
                    monitors_.push_back(Monitor{m->name, m->x, m->y, m->width, m->height});
                }
            }
        }
        if (monitors_.empty()) {
            // No RandR 1.5: the whole screen is the one monitor.
            monitors_.push_back(Monitor{XCB_ATOM_NONE, 0, 0, root_w_, root_h_});
        }
        std::vector<MonitorHandle> out;
        // Handles are indices into monitors_. They hold only until the next call rebuilds the
        // list, and monitor() turns an index past the end into null.
        for (size_t i = 0; i < monitors_.size(); ++i) out.push_back(i);
        return out;
    }

    Result<std::string> monitor_name(MonitorHandle m) override {
        const Monitor* mon = monitor(m);
        if (!mon) return err("unknown monitor");
        if (mon->name == XCB_ATOM_NONE) return err("monitor has no name");
        auto name = atom_name(mon->name);
        if (!name) return err("monitor name unavailable");
        return *name;
    }

    Result<uint32_t> monitor_width(MonitorHandle m) override {
        const Monitor* mon = monitor(m);
        if (!mon || mon->width == 0) return err("monitor size unavailable");
        return uint32_t{mon->width};
    }

    Result<uint32_t> monitor_height(MonitorHandle m) override {
        const Monitor* mon = monitor(m);
        if (!mon || mon->height == 0) return err("monitor size unavailable");
        return uint32_t{mon->height};
    }

    Result<RgbaImage> capture_monitor(MonitorHandle m) override {
        auto r = monitor_rect(m);
        if (!r) return err(r.error());
        // The rectangle is clipped to the root first. Pixels are unpacked with the channel layout
        // of the root visual.
        return get_image(root_, screen_->root_depth, layout_for_visual(screen_->root_visual), r->x, r->y, r->w, r->h);
    }

    bool captures_bgrx() const override {
        // Raw frames are offered only when the server's pixels already lie in memory as blue,
        // green, red, unused. That needs LSB-first image order, red at bit 16, green at 8, blue at
        // 0, depth 24 or 32, and a 32-bit pixmap format for that depth.
        if (!ok_ || xcb_get_setup(conn_)->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST) return false;
        const PixelLayout l = layout_for_visual(screen_->root_visual);
        return l.shift_r == 16 && l.shift_g == 8 && l.shift_b == 0 &&
               (screen_->root_depth == 24 || screen_->root_depth == 32) && has_32bpp(screen_->root_depth);
    }

    Result<BgrxFrame> capture_monitor_bgrx(MonitorHandle m) override {
        if (!captures_bgrx()) return err("unsupported pixel format");
        auto r = monitor_rect(m);
        if (!r) return err(r.error());
        // The pointer refers into the kept segment or into buffer_, so the frame is valid only
        // until the next read on this object.
        auto px = read_pixels(root_, r->x, r->y, r->w, r->h);
        if (!px) return err(px.error());
        return BgrxFrame{r->w, r->h, *px};
    }

    Result<std::vector<WindowHandle>> list_windows() override {
        if (!ok_) return err(error_);
        std::vector<xcb_window_t> stack;
        bool managed = false;
        // With an EWMH manager, its stacking list gives managed clients bottom to top. Without
        // one, QueryTree's children are also listed bottom to top, so the one reverse below suits
        // both.
        if (auto v = get_cardinals(root_, atoms_.client_list_stacking, XCB_ATOM_WINDOW)) {
            stack.assign(v->begin(), v->end());
            managed = true;
        } else {
            // No EWMH window manager: the root's mapped children.
            auto cookie = xcb_query_tree(conn_, root_);
            Freed<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(conn_, cookie, nullptr));
            if (!tree) return err("cannot read the window tree");
            const xcb_window_t* kids = xcb_query_tree_children(tree.p);
            stack.assign(kids, kids + xcb_query_tree_children_length(tree.p));
        }
        std::reverse(stack.begin(), stack.end());  // bottom-to-top -> topmost first

        std::optional<uint32_t> current_desktop;
        if (auto d = get_cardinals(root_, atoms_.current_desktop, XCB_ATOM_CARDINAL); d && !d->empty())
            current_desktop = (*d)[0];
        const uint32_t own_pid = uint32_t(getpid());

        std::vector<WindowHandle> out;
        for (xcb_window_t w : stack) {
            // Windows this program registered, and any whose _NET_WM_PID equals this process id,
            // are never offered.
            if (is_registered_own_window(w)) continue;
            if (auto pid = window_pid(w); pid && *pid == own_pid) continue;
            // Only children of the raw tree must be viewable, which also drops input-only windows.
            // A client in the manager's list is kept even while unmapped.
            if (!managed && !is_viewable(w)) continue;
            auto cls = wm_class(w);
            // A window with no WM_CLASS, or with both of its parts empty, is skipped.
            if (!cls || (cls->first.empty() && cls->second.empty())) continue;
            if (current_desktop) {
                auto d = get_cardinals(w, atoms_.wm_desktop, XCB_ATOM_CARDINAL);
                // A window on another desktop is skipped. The EWMH value 0xFFFFFFFF means shown on
                // all desktops. A window without _NET_WM_DESKTOP, or with no current desktop
                // known, is kept.
                if (d && !d->empty() && (*d)[0] != 0xFFFFFFFFu && (*d)[0] != *current_desktop) continue;
            }
            auto geo = geometry(w);
            // No geometry means the window is gone; a zero size leaves nothing to show.
            if (!geo || geo->width == 0 || geo->height == 0) continue;
            auto types = get_cardinals(w, atoms_.wm_window_type, XCB_ATOM_ATOM);
            // Desktop-type windows are always dropped. Docks, utilities, toolbars, menus and
            // splashes stay only with a non-empty title.
            bool desktop = false, tool = false;
            if (types) {
                for (uint32_t t : *types) {
                    if (t == atoms_.type_desktop) desktop = true;
                    if (t == atoms_.type_dock || t == atoms_.type_utility || t == atoms_.type_toolbar ||
                        t == atoms_.type_menu || t == atoms_.type_splash)
                        tool = true;
                }
            }
            if (desktop) continue;
            if (tool) {
                auto title = window_title(w);
                if (!title || title->empty()) continue;
            }
            out.push_back(w);
        }
        return out;
    }

    Result<bool> window_is_minimized(WindowHandle w) override {
        if (!ok_) return err(error_);
        auto win = xcb_window_t(w);
        if (!geometry(win)) return err("window is gone");
        // _NET_WM_STATE_HIDDEN is checked first. Failing that, the ICCCM WM_STATE property
        // decides. With neither property present, the window counts as not minimised.
        if (auto states = get_cardinals(win, atoms_.wm_state, XCB_ATOM_ATOM)) {
            for (uint32_t s : *states)
                if (s == atoms_.state_hidden) return true;
        }
        // The property type of WM_STATE is the WM_STATE atom itself, so the same atom is passed as
        // both name and type.
        if (auto icccm = get_cardinals(win, atoms_.icccm_wm_state, atoms_.icccm_wm_state); icccm && !icccm->empty()) {
            return (*icccm)[0] == 3;  // IconicState
        }
        return false;
    }

    Result<std::string> window_title(WindowHandle w) override {
        if (!ok_) return err(error_);
        auto win = xcb_window_t(w);
        // A UTF-8 _NET_WM_NAME comes first. An empty or missing one falls through to WM_NAME.
        if (auto name = get_bytes(win, atoms_.net_wm_name, atoms_.utf8_string); name && !name->empty())
            return text::utf8_lossy(*name);
        // Any type is accepted, up to 65536 32-bit units from the start of the value; the type is
        // sorted out below.
        auto cookie = xcb_get_property(conn_, 0, win, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 1 << 16);
        Freed<xcb_get_property_reply_t> reply(xcb_get_property_reply(conn_, cookie, nullptr));
        if (!reply) return err("window title unavailable");
        // A missing WM_NAME, or one not stored in 8-bit units, gives an empty title rather than an
        // error.
        if (reply->format != 8 || reply->type == XCB_ATOM_NONE) return std::string();
        std::string raw(static_cast<const char*>(xcb_get_property_value(reply.p)),
                        size_t(xcb_get_property_value_length(reply.p)));
        // Only a UTF8_STRING value is decoded as UTF-8; every other 8-bit type is read as Latin-1.
        if (reply->type == atoms_.utf8_string) return text::utf8_lossy(raw);
        return text::latin1_to_utf8(raw);  // STRING; COMPOUND_TEXT read as its Latin-1 part
    }

    Result<std::string> window_app_name(WindowHandle w) override {
        if (!ok_) return err(error_);
        auto win = xcb_window_t(w);
        auto cls = wm_class(win);
        // Only a window with neither WM_CLASS nor geometry counts as gone.
        if (!cls && !geometry(win)) return err("window is gone");
        if (cls) {
            // Desktop entries are loaded on first use and kept for the object's lifetime, so
            // entries installed later are not seen.
            if (!entries_) entries_ = load_desktop_entries(desktop_entry_dirs());
            if (auto name = match_desktop_entry(*entries_, cls->first, cls->second)) return text::utf8_lossy(*name);
        }
        // Without a matching desktop entry, the executable behind _NET_WM_PID names the window.
        // With no pid, the name is empty rather than an error.
        if (auto pid = window_pid(win)) return text::utf8_lossy(executable_name(*pid));
        return std::string();
    }

    Result<uint32_t> window_width(WindowHandle w) override {
        // Each size call asks the server for the window's current geometry; nothing is cached.
        auto geo = ok_ ? geometry(xcb_window_t(w)) : std::nullopt;
        if (!geo) return err("window size unavailable");
        return uint32_t{geo->width};
    }

    Result<uint32_t> window_height(WindowHandle w) override {
        auto geo = ok_ ? geometry(xcb_window_t(w)) : std::nullopt;
        if (!geo) return err("window size unavailable");
        return uint32_t{geo->height};
    }

    Result<RgbaImage> capture_window(WindowHandle w) override {
        if (!ok_) return err(error_);
        auto win = xcb_window_t(w);
        auto attrs_cookie = xcb_get_window_attributes(conn_, win);
        Freed<xcb_get_window_attributes_reply_t> attrs(xcb_get_window_attributes_reply(conn_, attrs_cookie, nullptr));
        auto geo = geometry(win);
        if (!attrs || !geo) return err("window is gone");
        const PixelLayout layout = layout_for_visual(attrs->visual);
        if (composite_) {
            // The off-screen copy is whole even where other windows cover it;
            // it exists only while a compositing manager redirects the window.
            xcb_pixmap_t pixmap = xcb_generate_id(conn_);
            // The checked request is waited on, so a window that is not redirected fails here and
            // falls through to the direct read.
            auto check = xcb_composite_name_window_pixmap_checked(conn_, win, pixmap);
            if (xcb_generic_error_t* e = xcb_request_check(conn_, check)) {
                std::free(e);
            } else {
                auto img = get_image(pixmap, geo->depth, layout, 0, 0, geo->width, geo->height);
                // The named pixmap is freed after the read whether or not the read worked. A
                // failed read still falls back to the direct read below.
                xcb_free_pixmap(conn_, pixmap);
                if (img) return img;
            }
        }
        // A direct read needs a viewable window, and it reads what is on screen, so parts that
        // other windows cover may show those windows.
        if (attrs->map_state != XCB_MAP_STATE_VIEWABLE) return err("window is not viewable");
        return get_image(win, geo->depth, layout, 0, 0, geo->width, geo->height);
    }

private:
    // A RandR monitor, or the whole root: its name atom (NONE for the root fallback) and its
    // rectangle in root coordinates.
    struct Monitor {
        xcb_atom_t name;
        int16_t x, y;
        uint16_t width, height;
    };
    // Filled once by intern_atoms. A name the server did not intern stays NONE, which
    // get_cardinals and get_bytes treat as absent.
    struct Atoms {
        xcb_atom_t client_list_stacking = 0, current_desktop = 0, wm_desktop = 0, wm_pid = 0, wm_state = 0,
                   state_hidden = 0, wm_window_type = 0, type_desktop = 0, type_dock = 0, type_utility = 0,
                   type_toolbar = 0, type_menu = 0, type_splash = 0, net_wm_name = 0, utf8_string = 0,
                   icccm_wm_state = 0;
    };

    void intern_atoms() {
        const std::pair<xcb_atom_t*, const char*> names[] = {
            {&atoms_.client_list_stacking, "_NET_CLIENT_LIST_STACKING"},
            {&atoms_.current_desktop, "_NET_CURRENT_DESKTOP"},
            {&atoms_.wm_desktop, "_NET_WM_DESKTOP"},
            {&atoms_.wm_pid, "_NET_WM_PID"},
            {&atoms_.wm_state, "_NET_WM_STATE"},
            {&atoms_.state_hidden, "_NET_WM_STATE_HIDDEN"},
            {&atoms_.wm_window_type, "_NET_WM_WINDOW_TYPE"},
            {&atoms_.type_desktop, "_NET_WM_WINDOW_TYPE_DESKTOP"},
            {&atoms_.type_dock, "_NET_WM_WINDOW_TYPE_DOCK"},
            {&atoms_.type_utility, "_NET_WM_WINDOW_TYPE_UTILITY"},
            {&atoms_.type_toolbar, "_NET_WM_WINDOW_TYPE_TOOLBAR"},
            {&atoms_.type_menu, "_NET_WM_WINDOW_TYPE_MENU"},
            {&atoms_.type_splash, "_NET_WM_WINDOW_TYPE_SPLASH"},
            {&atoms_.net_wm_name, "_NET_WM_NAME"},
            {&atoms_.utf8_string, "UTF8_STRING"},
            {&atoms_.icccm_wm_state, "WM_STATE"},
        };
        // All sixteen requests are sent before any reply is read, so interning costs one round
        // trip. only_if_exists 0 creates names the server does not know yet.
        std::vector<xcb_intern_atom_cookie_t> cookies;
        for (const auto& [slot, name] : names)
            cookies.push_back(xcb_intern_atom(conn_, 0, uint16_t(std::strlen(name)), name));
        for (size_t i = 0; i < cookies.size(); ++i) {
            Freed<xcb_intern_atom_reply_t> r(xcb_intern_atom_reply(conn_, cookies[i], nullptr));
            *names[i].first = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
        }
    }

    void query_extensions() {
        // Asking for 1.5 returns the server's version, capped at 1.5. Monitors are read only from
        // RandR 1.5 on, where GetMonitors exists.
        if (const auto* ext = xcb_get_extension_data(conn_, &xcb_randr_id); ext && ext->present) {
            Freed<xcb_randr_query_version_reply_t> v(
                xcb_randr_query_version_reply(conn_, xcb_randr_query_version(conn_, 1, 5), nullptr));
            randr_monitors_ = v && (v->major_version > 1 || v->minor_version >= 5);
        }
        if (const auto* ext = xcb_get_extension_data(conn_, &xcb_composite_id); ext && ext->present) {
            Freed<xcb_composite_query_version_reply_t> v(
                xcb_composite_query_version_reply(conn_, xcb_composite_query_version(conn_, 0, 2), nullptr));
            // NameWindowPixmap, which capture_window uses, needs Composite 0.2.
            composite_ = v && (v->major_version > 0 || v->minor_version >= 2);
        }
        // Without permission for SHM, shm_ stays false and every read uses GetImage.
        if (!allow_shm_) return;
        if (const auto* ext = xcb_get_extension_data(conn_, &xcb_shm_id); ext && ext->present) {
            Freed<xcb_shm_query_version_reply_t> v(
                xcb_shm_query_version_reply(conn_, xcb_shm_query_version(conn_), nullptr));
            // Any version reply turns SHM on. Whether the server can really attach is learnt only
            // when segment() first makes one.
            shm_ = bool(v);
        }
    }

    const Monitor* monitor(MonitorHandle m) const { return m < monitors_.size() ? &monitors_[m] : nullptr; }

    struct Rect {
        int16_t x, y;
        uint16_t w, h;
    };
    // The monitor's area within the screen: GetImage fails on any part
    // outside the root.
    Result<Rect> monitor_rect(MonitorHandle m) const {
        const Monitor* mon = monitor(m);
        if (!mon) return err("unknown monitor");
        // Clipped to the root. A 1920x1080 monitor at (-100, 0) on a root 1820 wide gives x0 0 and
        // x1 min(1820, 1820), so a 1820x1080 area.
        int x0 = std::max<int>(mon->x, 0), y0 = std::max<int>(mon->y, 0);
        int x1 = std::min<int>(mon->x + mon->width, root_w_);
        int y1 = std::min<int>(mon->y + mon->height, root_h_);
        // An area that clips to nothing, such as a monitor lying wholly left of x 0, is an error
        // rather than an empty image.
        if (x1 <= x0 || y1 <= y0) return err("monitor lies outside the screen");
        return Rect{int16_t(x0), int16_t(y0), uint16_t(x1 - x0), uint16_t(y1 - y0)};
    }

    std::optional<std::string> atom_name(xcb_atom_t atom) {
        Freed<xcb_get_atom_name_reply_t> r(xcb_get_atom_name_reply(conn_, xcb_get_atom_name(conn_, atom), nullptr));
        if (!r) return std::nullopt;
        return text::utf8_lossy(std::string(xcb_get_atom_name_name(r.p), size_t(xcb_get_atom_name_name_length(r.p))));
    }

    std::optional<std::vector<uint32_t>> get_cardinals(xcb_window_t w, xcb_atom_t prop, xcb_atom_t type) {
        if (prop == XCB_ATOM_NONE) return std::nullopt;
        // A NONE property sends no request. At most 65536 32-bit units are read from offset 0, so
        // a longer value comes back cut short.
        auto cookie = xcb_get_property(conn_, 0, w, prop, type, 0, 1 << 16);
        Freed<xcb_get_property_reply_t> r(xcb_get_property_reply(conn_, cookie, nullptr));
        // The reply must have the asked type in 32-bit format. The value length is in bytes, hence
        // the division by 4.
        if (!r || r->type != type || r->format != 32) return std::nullopt;
        const auto* v = static_cast<const uint32_t*>(xcb_get_property_value(r.p));
        return std::vector<uint32_t>(v, v + xcb_get_property_value_length(r.p) / 4);
    }

    std::optional<std::string> get_bytes(xcb_window_t w, xcb_atom_t prop, xcb_atom_t type) {
        if (prop == XCB_ATOM_NONE || type == XCB_ATOM_NONE) return std::nullopt;
        auto cookie = xcb_get_property(conn_, 0, w, prop, type, 0, 1 << 16);
        Freed<xcb_get_property_reply_t> r(xcb_get_property_reply(conn_, cookie, nullptr));
        if (!r || r->type != type || r->format != 8) return std::nullopt;
        return std::string(static_cast<const char*>(xcb_get_property_value(r.p)),
                           size_t(xcb_get_property_value_length(r.p)));
    }

    // A pid of 0 counts as no pid.
    std::optional<uint32_t> window_pid(xcb_window_t w) {
        auto v = get_cardinals(w, atoms_.wm_pid, XCB_ATOM_CARDINAL);
        if (!v || v->empty() || (*v)[0] == 0) return std::nullopt;
        return (*v)[0];
    }

    // (instance, class) of WM_CLASS.
    std::optional<std::pair<std::string, std::string>> wm_class(xcb_window_t w) {
        // WM_CLASS holds two NUL-terminated strings. "xterm\0XTerm\0" gives ("xterm", "XTerm"). A
        // value with no NUL becomes the instance, with an empty class.
        auto raw = get_bytes(w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING);
        if (!raw) return std::nullopt;
        std::string instance = raw->substr(0, raw->find('\0'));
        std::string cls;
        if (size_t nul = raw->find('\0'); nul != std::string::npos) {
            cls = raw->substr(nul + 1);
            cls = cls.substr(0, cls.find('\0'));
        }
        // Both parts are STRING-typed, so they are read as Latin-1 and converted to UTF-8.
        return std::make_pair(text::latin1_to_utf8(instance), text::latin1_to_utf8(cls));
    }

    std::optional<xcb_get_geometry_reply_t> geometry(xcb_window_t w) {
        Freed<xcb_get_geometry_reply_t> r(xcb_get_geometry_reply(conn_, xcb_get_geometry(conn_, w), nullptr));
        if (!r) return std::nullopt;
        // The reply is copied out by value, so the caller keeps no allocation.
        return *r.p;
    }

    bool is_viewable(xcb_window_t w) {
        Freed<xcb_get_window_attributes_reply_t> r(
            xcb_get_window_attributes_reply(conn_, xcb_get_window_attributes(conn_, w), nullptr));
        // Viewable means mapped with all ancestors mapped. Input-only windows have no pixels to
        // show.
        return r && r->map_state == XCB_MAP_STATE_VIEWABLE && r->_class == XCB_WINDOW_CLASS_INPUT_OUTPUT;
    }

    PixelLayout layout_for_visual(xcb_visualid_t visual) const {
        PixelLayout l;
        for (auto d = xcb_screen_allowed_depths_iterator(screen_); d.rem; xcb_depth_next(&d)) {
            for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v)) {
                if (v.data->visual_id != visual) continue;
                // Counts trailing zero bits: mask 0x00FF0000 gives 16, and a zero mask gives 0.
                auto shift = [](uint32_t mask) {
                    int s = 0;
                    while (mask && !(mask & 1)) mask >>= 1, ++s;
                    return s;
                };
                l.shift_r = shift(v.data->red_mask);
                l.shift_g = shift(v.data->green_mask);
                l.shift_b = shift(v.data->blue_mask);
                return l;
            }
        }
        // An unknown visual keeps the default 16/8/0 layout.
        return l;
    }

    bool has_32bpp(uint8_t depth) const {
        const xcb_setup_t* setup = xcb_get_setup(conn_);
        // The first pixmap format listed for the depth decides. A depth with no listed format
        // counts as not 32 bits per pixel.
        for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem; xcb_format_next(&f))
            if (f.data->depth == depth) return f.data->bits_per_pixel == 32;
        return false;
    }

    Result<RgbaImage> get_image(xcb_drawable_t d, uint8_t depth, PixelLayout layout, int16_t x, int16_t y, uint16_t w,
                                uint16_t h) {
        if (w == 0 || h == 0) return err("empty capture area");
        if ((depth != 24 && depth != 32) || !has_32bpp(depth)) return err("unsupported pixel format");
        if (xcb_get_setup(conn_)->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST) return err("unsupported byte order");
        auto px = read_pixels(d, x, y, w, h);
        if (!px) return err(px.error());
        RgbaImage img;
        img.width = w;
        img.height = h;
        // The image is a fresh copy, so it stays valid after the next read reuses the segment or
        // buffer_.
        img.rgba.resize(size_t(w) * h * 4);
        unpack_pixels(*px, size_t(w) * h, layout, img.rgba.data());
        return img;
    }

    // The area's 32-bit pixels, rows w * 4 bytes apart, valid until the next
    // read: one ShmGetImage into the kept segment, else over the socket.
    Result<const uint8_t*> read_pixels(xcb_drawable_t d, int16_t x, int16_t y, uint16_t w, uint16_t h) {
        if (w == 0 || h == 0) return err("empty capture area");
        const size_t bytes = size_t(w) * h * 4;
        // ShmGetImage writes straight into the kept segment with every plane. An error, or a reply
        // smaller than the area, falls back to the socket for this read only.
        if (shm_ && segment(bytes)) {
            auto cookie = xcb_shm_get_image(conn_, d, x, y, w, h, ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, seg_->seg(), 0);
            xcb_generic_error_t* e = nullptr;
            Freed<xcb_shm_get_image_reply_t> r(xcb_shm_get_image_reply(conn_, cookie, &e));
            if (e) std::free(e);
            if (r && size_t(r->size) >= bytes) return seg_->data();
        }
        // Strips keep each reply under the server's maximum request size.
        buffer_.resize(bytes);
        // The maximum request length is counted in 4-byte units, with a floor of 1 MiB. For
        // example, 65535 units give 262140 bytes, raised to 1048576. With w 1920, a row is 7680
        // bytes, so strips are 136 rows.
        const uint32_t max_bytes = std::max<uint32_t>(xcb_get_maximum_request_length(conn_) * 4u, 1u << 20);
        // At least one row per strip however wide the area, and at most the whole height.
        const uint16_t strip = uint16_t(std::clamp<uint32_t>(max_bytes / (uint32_t(w) * 4), 1, h));
        for (uint32_t row = 0, rows = 0; row < h; row += rows) {
            rows = std::min<uint32_t>(strip, h - row);
            auto cookie =
                xcb_get_image(conn_, XCB_IMAGE_FORMAT_Z_PIXMAP, d, x, int16_t(y + int(row)), w, uint16_t(rows), ~0u);
            xcb_generic_error_t* e = nullptr;
            Freed<xcb_get_image_reply_t> r(xcb_get_image_reply(conn_, cookie, &e));
            if (e) std::free(e);
            // A failed or short strip fails the whole read; rows already copied stay in buffer_.
            if (!r) return err("GetImage failed");
            const size_t need = size_t(w) * rows * 4;
            if (size_t(xcb_get_image_data_length(r.p)) < need) return err("short image reply");
            std::memcpy(buffer_.data() + size_t(row) * w * 4, xcb_get_image_data(r.p), need);
        }
        return buffer_.data();
    }

    // A segment of at least `bytes`, kept for later captures; null when the
    // server cannot attach one (remote, or another IPC namespace), after
    // which only the socket is used.
    ShmSegment* segment(size_t bytes) {
        // A segment large enough is reused. A larger need replaces it, and the old one is detached
        // first.
        if (seg_ && seg_->capacity() >= bytes) return seg_.get();
        seg_.reset();
        auto seg = std::make_unique<ShmSegment>(conn_, bytes);
        if (!seg->ok()) {
            // One refused attach turns SHM off for the rest of this connection.
            shm_ = false;
            return nullptr;
        }
        seg_ = std::move(seg);
        return seg_.get();
    }

    xcb_connection_t* conn_ = nullptr;
    xcb_screen_t* screen_ = nullptr;
    xcb_window_t root_ = 0;
    uint16_t root_w_ = 0, root_h_ = 0;
    bool ok_ = false;
    // Reported by every call while ok_ is false. The constructor replaces it with the connection's
    // own error text.
    std::string error_ = "no X11 display";
    bool randr_monitors_ = false;
    bool composite_ = false;
    bool allow_shm_ = true;
    bool shm_ = false;
    Atoms atoms_;
    std::vector<Monitor> monitors_;
    std::optional<std::vector<DesktopEntry>> entries_;
    // Reset before the connection closes in the destructor, because its detach request goes
    // through the connection.
    std::unique_ptr<ShmSegment> seg_;
    // Pixels read over the socket, resized to each area; a vector's resize never lowers its
    // capacity.
    std::vector<uint8_t> buffer_;
};

}  // namespace

// Always returns an object. A display that cannot be used shows up only as errors from its
// methods, never as a null result.
std::unique_ptr<ScreenCapture> open_screen_capture(CaptureTransport transport) {
    return std::make_unique<X11Capture>(transport);
}

}  // namespace qorvel::platform
