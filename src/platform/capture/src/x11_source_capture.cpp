// Continuous capture of one window or one monitor for a screen share (XCB).
// A window is redirected off-screen with Composite (automatic mode: it stays
// on screen as before), so its own pixels are read even where others cover
// it; a monitor is read from the root window over its RandR rectangle. Both
// read through one reused MIT-SHM segment, else over the socket. The mouse
// pointer is drawn in where its tip lies inside the picture (XFixes).
#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/composite.h>
#include <xcb/randr.h>
#include <xcb/shm.h>
#include <xcb/xfixes.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "pointer_blend.h"
#include "x11_connect.h"
#include "qorvel/platform/capture.h"

namespace qorvel::platform {
namespace {

template <typename T>
struct Reply {
    T* p = nullptr;
    explicit Reply(T* v) : p(v) {}
    ~Reply() { std::free(p); }
    Reply(const Reply&) = delete;
    Reply& operator=(const Reply&) = delete;
    T* operator->() const { return p; }
    explicit operator bool() const { return p != nullptr; }
};

bool check(xcb_connection_t* c, xcb_void_cookie_t cookie) {
    xcb_generic_error_t* e = xcb_request_check(c, cookie);
    std::free(e);
    return e == nullptr;
}

// One X connection with a growable shared-memory segment for its images.
class XReader {
public:
    ~XReader() {
        release_segment();
        if (conn_) xcb_disconnect(conn_);
    }

    Status connect() {
        const char* display = std::getenv("DISPLAY");
        if (!display || !*display) return err("no X11 display");
        auto x = connect_x11(display);
        if (!x) return err(x.error());
        conn_ = x->conn;
        const int screen_no = x->screen;
        const xcb_setup_t* setup = xcb_get_setup(conn_);
        auto it = xcb_setup_roots_iterator(setup);
        for (int i = 0; it.rem && i < screen_no; ++i) xcb_screen_next(&it);
        if (!it.rem) return err("cannot connect to the X server");
        screen_ = it.data;
        if (setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST) return err("unsupported byte order");
        if (const auto* ext = xcb_get_extension_data(conn_, &xcb_shm_id); ext && ext->present) {
            Reply<xcb_shm_query_version_reply_t> v(
                xcb_shm_query_version_reply(conn_, xcb_shm_query_version(conn_), nullptr));
            shm_ = bool(v);
        }
        return {};
    }

    xcb_connection_t* conn() const { return conn_; }
    xcb_screen_t* screen() const { return screen_; }

    // Whether pixels of this depth and visual arrive as BGRX words.
    bool bgrx(uint8_t depth, xcb_visualid_t visual) const {
        if (depth != 24 && depth != 32) return false;
        bool bpp32 = false;
        for (auto f = xcb_setup_pixmap_formats_iterator(xcb_get_setup(conn_)); f.rem; xcb_format_next(&f))
            if (f.data->depth == depth) bpp32 = f.data->bits_per_pixel == 32;
        if (!bpp32) return false;
        for (auto d = xcb_screen_allowed_depths_iterator(screen_); d.rem; xcb_depth_next(&d))
            for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v))
                if (v.data->visual_id == visual)
                    return v.data->red_mask == 0xFF0000u && v.data->green_mask == 0xFF00u && v.data->blue_mask == 0xFFu;
        return false;
    }

    // The area's pixels, or null when the drawable cannot be read.
    uint8_t* read(xcb_drawable_t d, int16_t x, int16_t y, uint16_t w, uint16_t h) {
        const size_t bytes = size_t(w) * h * 4;
        if (shm_ && ensure_segment(bytes)) {
            auto cookie = xcb_shm_get_image(conn_, d, x, y, w, h, ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, seg_, 0);
            xcb_generic_error_t* e = nullptr;
            Reply<xcb_shm_get_image_reply_t> r(xcb_shm_get_image_reply(conn_, cookie, &e));
            std::free(e);
            if (r && size_t(r->size) >= bytes) return data_;
            if (!r) return nullptr;
        }
        // Over the socket, in strips under the server's request limit.
        buffer_.resize(bytes);
        const uint32_t max_bytes = std::max<uint32_t>(xcb_get_maximum_request_length(conn_) * 4u, 1u << 20);
        const uint32_t strip = std::clamp<uint32_t>(max_bytes / (uint32_t(w) * 4), 1, h);
        for (uint32_t row = 0, rows = 0; row < h; row += rows) {
            rows = std::min<uint32_t>(strip, h - row);
            auto cookie =
                xcb_get_image(conn_, XCB_IMAGE_FORMAT_Z_PIXMAP, d, x, int16_t(y + int(row)), w, uint16_t(rows), ~0u);
            xcb_generic_error_t* e = nullptr;
            Reply<xcb_get_image_reply_t> r(xcb_get_image_reply(conn_, cookie, &e));
            std::free(e);
            const size_t need = size_t(w) * rows * 4;
            if (!r || size_t(xcb_get_image_data_length(r.p)) < need) return nullptr;
            std::memcpy(buffer_.data() + size_t(row) * w * 4, xcb_get_image_data(r.p), need);
        }
        return buffer_.data();
    }

private:
    // A segment of at least `bytes`, attached here and to the server and
    // marked for removal at once, so the kernel frees it with the process.
    bool ensure_segment(size_t bytes) {
        if (attached_ && capacity_ >= bytes) return true;
        release_segment();
        const int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
        if (id < 0) return shm_ = false;
        void* p = shmat(id, nullptr, 0);
        if (p == reinterpret_cast<void*>(-1)) {
            shmctl(id, IPC_RMID, nullptr);
            return shm_ = false;
        }
        data_ = static_cast<uint8_t*>(p);
        seg_ = xcb_generate_id(conn_);
        const bool ok = check(conn_, xcb_shm_attach_checked(conn_, seg_, uint32_t(id), 0));
        shmctl(id, IPC_RMID, nullptr);
        if (!ok) {
            shmdt(data_);
            data_ = nullptr;
            return shm_ = false;  // a server on another host: the socket it is
        }
        attached_ = true;
        capacity_ = bytes;
        return true;
    }

    void release_segment() {
        if (attached_) xcb_shm_detach(conn_, seg_), xcb_flush(conn_);
        if (data_) shmdt(data_);
        attached_ = false;
        data_ = nullptr;
        capacity_ = 0;
    }

    xcb_connection_t* conn_ = nullptr;
    xcb_screen_t* screen_ = nullptr;
    bool shm_ = false;
    bool attached_ = false;
    xcb_shm_seg_t seg_ = 0;
    uint8_t* data_ = nullptr;
    size_t capacity_ = 0;
    std::vector<uint8_t> buffer_;
};

// The pointer's shape, fetched again only when the server reports a new one.
// Its position is asked on every picture; it is drawn only while its hotspot
// lies inside the picture, also where another window covers that spot (as a
// window's picture shows the window's own contents there too).
class Pointer {
public:
    void open(xcb_connection_t* c, xcb_window_t root) {
        const auto* ext = xcb_get_extension_data(c, &xcb_xfixes_id);
        if (!ext || !ext->present) return;
        Reply<xcb_xfixes_query_version_reply_t> v(
            xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, 5, 0), nullptr));
        if (!v || v->major_version < 1) return;
        if (!check(c, xcb_xfixes_select_cursor_input_checked(c, root, XCB_XFIXES_CURSOR_NOTIFY_MASK_DISPLAY_CURSOR)))
            return;
        conn_ = c;
        notify_ = uint8_t(ext->first_event + XCB_XFIXES_CURSOR_NOTIFY);
        stale_ = true;
    }

    // Takes the events that concern the pointer; false for all others.
    bool take(const xcb_generic_event_t* e) {
        if (!conn_ || (e->response_type & 0x7F) != notify_) return false;
        const auto* n = reinterpret_cast<const xcb_xfixes_cursor_notify_event_t*>(e);
        if (n->cursor_serial != serial_) stale_ = true;
        return true;
    }

    // Asked before the picture is read, so both answers share a round trip.
    void ask(xcb_window_t relative_to) {
        if (conn_) pending_ = xcb_query_pointer(conn_, relative_to), asked_ = true;
        if (conn_ && stale_) image_cookie_ = xcb_xfixes_get_cursor_image(conn_), fetching_ = true;
    }

    // Draws the pointer into a picture whose top-left pixel is at (x0, y0)
    // of the window it was asked relative to.
    void draw(uint8_t* px, uint32_t w, uint32_t h, int64_t x0, int64_t y0) {
        if (fetching_) {
            fetching_ = false;
            Reply<xcb_xfixes_get_cursor_image_reply_t> r(
                xcb_xfixes_get_cursor_image_reply(conn_, image_cookie_, nullptr));
            if (r) {
                const uint32_t* argb = xcb_xfixes_get_cursor_image_cursor_image(r.p);
                const size_t n = size_t(r->width) * r->height;
                if (size_t(xcb_xfixes_get_cursor_image_cursor_image_length(r.p)) >= n) {
                    argb_.assign(argb, argb + n);
                    width_ = r->width, height_ = r->height, xhot_ = r->xhot, yhot_ = r->yhot;
                    serial_ = r->cursor_serial;
                    stale_ = false;
                }
            }
        }
        if (!asked_) return;
        asked_ = false;
        Reply<xcb_query_pointer_reply_t> at(xcb_query_pointer_reply(conn_, pending_, nullptr));
        if (!px || !at || !at->same_screen || argb_.empty()) return;
        const int64_t x = int64_t(at->win_x) - x0, y = int64_t(at->win_y) - y0;
        if (x < 0 || y < 0 || x >= int64_t(w) || y >= int64_t(h)) return;
        blend_pointer(px, w, h, size_t(w) * 4, PixelOrder::bgrx, PointerImage{width_, height_, argb_.data()}, x - xhot_,
                      y - yhot_);
    }

private:
    xcb_connection_t* conn_ = nullptr;  // null: the server has no XFixes, no pointer is drawn
    uint8_t notify_ = 0;
    bool stale_ = false, asked_ = false, fetching_ = false;
    xcb_query_pointer_cookie_t pending_{};
    xcb_xfixes_get_cursor_image_cookie_t image_cookie_{};
    uint32_t serial_ = 0, width_ = 0, height_ = 0, xhot_ = 0, yhot_ = 0;
    std::vector<uint32_t> argb_;
};

// Hands each waiting event to the pointer; the rest are dropped.
void drain_events(xcb_connection_t* c, Pointer& pointer) {
    while (xcb_generic_event_t* e = xcb_poll_for_event(c)) {
        pointer.take(e);
        std::free(e);
    }
}

class WindowSource final : public SourceCapture {
public:
    Status open(xcb_window_t w) {
        if (auto s = x_.connect(); !s) return s;
        auto* c = x_.conn();
        const auto* ext = xcb_get_extension_data(c, &xcb_composite_id);
        Reply<xcb_composite_query_version_reply_t> v(
            ext && ext->present ? xcb_composite_query_version_reply(c, xcb_composite_query_version(c, 0, 2), nullptr)
                                : nullptr);
        if (!v || (v->major_version == 0 && v->minor_version < 2))
            return err("the X server has no Composite extension");
        Reply<xcb_get_window_attributes_reply_t> attrs(
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), nullptr));
        Reply<xcb_get_geometry_reply_t> geo(xcb_get_geometry_reply(c, xcb_get_geometry(c, w), nullptr));
        if (!attrs || !geo) return err("no window " + std::to_string(w));
        if (!x_.bgrx(geo->depth, attrs->visual)) return err("unsupported pixel format");
        if (!check(c, xcb_composite_redirect_window_checked(c, w, XCB_COMPOSITE_REDIRECT_AUTOMATIC)))
            return err("cannot redirect window " + std::to_string(w));
        window_ = w;
        pointer_.open(c, x_.screen()->root);
        return {};
    }

    ~WindowSource() override {
        if (window_) xcb_composite_unredirect_window(x_.conn(), window_, XCB_COMPOSITE_REDIRECT_AUTOMATIC);
    }

    Result<BgrxFrame> grab() override {
        auto* c = x_.conn();
        auto attrs_cookie = xcb_get_window_attributes(c, window_);
        auto geo_cookie = xcb_get_geometry(c, window_);
        Reply<xcb_get_window_attributes_reply_t> attrs(xcb_get_window_attributes_reply(c, attrs_cookie, nullptr));
        Reply<xcb_get_geometry_reply_t> geo(xcb_get_geometry_reply(c, geo_cookie, nullptr));
        if (!attrs || !geo) return err("the shared window was closed");
        // Unmapped (minimised, or on another desktop): no picture for now.
        if (attrs->map_state != XCB_MAP_STATE_VIEWABLE) return BgrxFrame{};
        xcb_pixmap_t pixmap = xcb_generate_id(c);
        if (!check(c, xcb_composite_name_window_pixmap_checked(c, window_, pixmap))) return BgrxFrame{};
        drain_events(c, pointer_);
        pointer_.ask(window_);
        uint8_t* px = x_.read(pixmap, 0, 0, geo->width, geo->height);
        xcb_free_pixmap(c, pixmap);
        // The pixmap starts at the border's outer corner, the pointer's
        // position at the inside one.
        pointer_.draw(px, geo->width, geo->height, -int64_t(geo->border_width), -int64_t(geo->border_width));
        if (!px) return BgrxFrame{};
        return BgrxFrame{geo->width, geo->height, px};
    }

private:
    XReader x_;
    Pointer pointer_;
    xcb_window_t window_ = 0;
};

class MonitorSource final : public SourceCapture {
public:
    Status open(uint32_t index) {
        if (auto s = x_.connect(); !s) return s;
        if (!x_.bgrx(x_.screen()->root_depth, x_.screen()->root_visual)) return err("unsupported pixel format");
        const auto* ext = xcb_get_extension_data(x_.conn(), &xcb_randr_id);
        if (ext && ext->present) {
            Reply<xcb_randr_query_version_reply_t> v(
                xcb_randr_query_version_reply(x_.conn(), xcb_randr_query_version(x_.conn(), 1, 5), nullptr));
            randr_ = v && (v->major_version > 1 || v->minor_version >= 5);
        }
        auto list = monitors();
        if (index >= list.size())
            return err("no monitor " + std::to_string(index) + " (" + std::to_string(list.size()) + " connected)");
        index_ = index;
        name_ = list[index].name;
        pointer_.open(x_.conn(), x_.screen()->root);
        return {};
    }

    Result<BgrxFrame> grab() override {
        // Found again each time by its name: a monitor that is unplugged or
        // renamed ends the share instead of showing another one.
        auto list = monitors();
        const Monitor* mon = nullptr;
        for (const auto& m : list)
            if (m.name == name_ && (name_ != XCB_ATOM_NONE || &m - list.data() == long(index_))) mon = &m;
        if (!mon) return err("the shared monitor was disconnected");
        const xcb_screen_t* s = x_.screen();
        const int x0 = std::max<int>(mon->x, 0), y0 = std::max<int>(mon->y, 0);
        const int x1 = std::min<int>(mon->x + mon->width, s->width_in_pixels);
        const int y1 = std::min<int>(mon->y + mon->height, s->height_in_pixels);
        if (x1 <= x0 || y1 <= y0) return BgrxFrame{};
        const uint16_t w = uint16_t(x1 - x0), h = uint16_t(y1 - y0);
        drain_events(x_.conn(), pointer_);
        pointer_.ask(s->root);
        uint8_t* px = x_.read(s->root, int16_t(x0), int16_t(y0), w, h);
        pointer_.draw(px, w, h, x0, y0);
        if (!px) return BgrxFrame{};
        return BgrxFrame{w, h, px};
    }

private:
    struct Monitor {
        xcb_atom_t name;
        int16_t x, y;
        uint16_t width, height;
    };

    std::vector<Monitor> monitors() {
        std::vector<Monitor> out;
        if (randr_) {
            Reply<xcb_randr_get_monitors_reply_t> r(xcb_randr_get_monitors_reply(
                x_.conn(), xcb_randr_get_monitors(x_.conn(), x_.screen()->root, 1), nullptr));
            if (r)
                for (auto it = xcb_randr_get_monitors_monitors_iterator(r.p); it.rem; xcb_randr_monitor_info_next(&it))
                    out.push_back(Monitor{it.data->name, it.data->x, it.data->y, it.data->width, it.data->height});
        }
        if (out.empty())
            out.push_back(Monitor{XCB_ATOM_NONE, 0, 0, x_.screen()->width_in_pixels, x_.screen()->height_in_pixels});
        return out;
    }

    XReader x_;
    Pointer pointer_;
    bool randr_ = false;
    uint32_t index_ = 0;
    xcb_atom_t name_ = XCB_ATOM_NONE;
};

}  // namespace

Result<std::unique_ptr<SourceCapture>> open_window_capture(WindowHandle w) {
    if (w == 0 || w > 0xFFFFFFFFu) return err("no window " + std::to_string(w));
    auto source = std::make_unique<WindowSource>();
    if (auto s = source->open(xcb_window_t(w)); !s) return err(s.error());
    return std::unique_ptr<SourceCapture>(std::move(source));
}

Result<std::unique_ptr<SourceCapture>> open_monitor_capture(uint32_t index) {
    auto source = std::make_unique<MonitorSource>();
    if (auto s = source->open(index); !s) return err(s.error());
    return std::unique_ptr<SourceCapture>(std::move(source));
}

}  // namespace qorvel::platform
