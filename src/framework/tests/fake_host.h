/*
 * FakeHost stands in for both the framework host and the app handle, and app() returns itself, so
 * commands that act through the app change the same windows they read. Tests enter through call(),
 * which converts text to UTF-16, passes it to dispatch_page_call, and collects each reply through
 * recorder() into replies. Window operations go through op(), which logs "<op>:<label>" in ops and
 * then sets the matching FakeWindow flag. Notifications wait in FakeNotifier until answer_all runs
 * them, and post runs its work at once, so everything else completes within the call.
 */
#pragma once
// A host of plain data for the bridge and the framework's commands: windows
// by label with the state the commands read, their pages' listeners, the
// program's ACL, and a record of every window operation and reply.
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "qorvel/core/page_listeners.h"
#include "qorvel/framework/bridge.h"
#include "qorvel/framework/host.h"
#include "qorvel/text/base64.h"

namespace qorvel::fw::test {

// UTF-8 text (valid) as the channel's UTF-16.
inline std::u16string u16(std::string_view utf8) {
    std::u16string out;
    for (std::size_t i = 0; i < utf8.size();) {
        const unsigned char b = static_cast<unsigned char>(utf8[i]);
        // The lead byte gives the sequence length: below 0x80 one byte, below 0xE0 two, below 0xF0
        // three, otherwise four.
        const int n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        char32_t c = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
        // For example, "é" is C3 A9: n = 2 and c = (0x03 << 6) | 0x29 = 0xE9.
        for (int k = 1; k < n; ++k) c = (c << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        i += n;
        if (c < 0x10000) {
            out += char16_t(c);
        } else {
            // Code points above U+FFFF become a surrogate pair: U+1F600 gives 0xD83D then 0xDE00.
            out += char16_t(0xD800 + ((c - 0x10000) >> 10));
            out += char16_t(0xDC00 + ((c - 0x10000) & 0x3FF));
        }
    }
    return out;
}

struct FakeWindow : HostWindow {
    // Answers shows_app_page. The ACL test sets it to false for a window showing some other page.
    bool local = true;
    double scale = 1.0;
    bool is_maximized = false, is_minimized = false, is_fullscreen = false, is_focused = false;
    bool is_decorated = true, is_resizable = true, is_visible = true, is_enabled = true, is_on_top = false;
    bool can_drag = true;
    // Counts request_close calls; the window is never removed from the map.
    int closes = 0;
    std::string window_title = "Qorvel";
    // Inner and outer values differ, so a command that reads the wrong one produces a different
    // reply.
    Size inner{800, 600}, outer{802, 630};
    Point inner_at{10, 40}, outer_at{9, 10};
    // Empty by default, so current_monitor answers null until a test sets it.
    std::optional<Monitor> screen;
    PageListeners listeners;
    std::vector<std::string> delivered;  // "<event>#<handler> <payload>"

    bool shows_app_page() const override { return local; }
    double scale_factor() const override { return scale; }
    bool maximized() const override { return is_maximized; }
    bool minimized() const override { return is_minimized; }
    bool fullscreen() const override { return is_fullscreen; }
    bool focused() const override { return is_focused; }
    bool decorated() const override { return is_decorated; }
    bool resizable() const override { return is_resizable; }
    bool visible() const override { return is_visible; }
    bool enabled() const override { return is_enabled; }
    bool always_on_top() const override { return is_on_top; }
    std::string title() const override { return window_title; }
    Size inner_size() const override { return inner; }
    Size outer_size() const override { return outer; }
    Point inner_position() const override { return inner_at; }
    Point outer_position() const override { return outer_at; }
    std::optional<Monitor> monitor() const override { return screen; }
    void request_close() override { ++closes; }
    bool start_dragging() override { return can_drag; }
    void listen(const std::string& event, int handler) override { listeners.listen(event, handler); }
    void unlisten(const std::string& event, int handler) override { listeners.unlisten(event, handler); }
    // Records one entry per handler the page registered for the event, in the order handlers()
    // returns them, and nothing when there are none.
    void deliver(const std::string& event, const std::string& payload_json) override {
        for (int h : listeners.handlers(event))
            delivered.push_back(event + "#" + std::to_string(h) + " " + payload_json);
    }
};

class FakeNotifier : public Notifier {
public:
    Status notify(const std::string& title, const std::string& body) override {
        // The call is recorded before the fail check, so a failed notification still appears in
        // sent.
        sent.push_back({title, body});
        if (fail) return err("notification service down");
        return {};
    }
    // Answers when told to, as the application's notifier does later.
    void notify_later(const std::string& title, const std::string& body, Done done) override {
        // The closure captures this, so the notifier must outlive every queued answer.
        waiting.push_back([this, title, body, done] { done(notify(title, body)); });
    }
    void answer_all() {
        // Moving the queue out first lets a callback queue new work without disturbing the loop,
        // and clear() makes sure the moved-from vector is empty. New items wait for the next
        // answer_all.
        auto w = std::move(waiting);
        waiting.clear();
        for (auto& f : w) f();
    }
    std::vector<std::pair<std::string, std::string>> sent;
    std::vector<std::function<void()>> waiting;
    bool fail = false;
};

struct Reply {
    bool ok;
    Json value;
    // Both ok and the parsed value must match.
    bool operator==(const Reply&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Reply& r) {
    // Used by gtest to print failures. The replace handler prints invalid UTF-8 as replacement
    // characters instead of throwing while the message is built.
    return os << (r.ok ? "ok " : "err ") << r.value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

class FakeHost : public FrameworkHost, public AppHandle {
public:
    FakeHost() {
        // Two windows are always there, in their default state; tests add others by indexing the
        // map.
        windows["main"];
        windows["overlay"];
    }

    std::map<std::string, FakeWindow, std::less<>> windows;
    // The grants come from the program's own capability resolution, so the ACL test checks real
    // grants against fake windows.
    acl::CommandAcl grants = acl::resolve_capabilities();
    std::function<bool(CommandCall&)> handler;
    std::vector<std::string> ops;  // "<op>:<label>"
    FakeNotifier notes;
    std::vector<Monitor> screens{{"left", {0, 0}, {1280, 720}, 1.5}, {"right", {1280, 0}, {1920, 1080}, 1.0}};
    Point pointer{100, 50};
    bool dark = false;
    std::map<Folder, std::string> folders{{Folder::videos, "/home/u/Videos"}, {Folder::home, "/home/u"}};

    // FrameworkHost
    AppHandle& app() override { return *this; }
    const acl::CommandAcl& acl() const override { return grants; }
    // With no handler set, every program command counts as not handled.
    bool handle(CommandCall& call) override { return handler && handler(call); }
    // These are the values the app commands return, such as "1.2.3" for version.
    AppFacts facts() const override { return {"Qorvel", "1.2.3", "com.qorvel.desktop", "qt-6.4.2"}; }
    std::string utf8(std::u16string_view text) const override {
        std::string out;
        for (std::size_t i = 0; i < text.size(); ++i) {
            char32_t c = text[i];
            // A high surrogate followed by a low one combines into one code point: 0xD83D 0xDE00
            // gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. Any other surrogate becomes U+FFFD.
            if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000)
                c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
            else if (c >= 0xD800 && c < 0xE000)
                c = 0xFFFD;
            if (c < 0x80) {
                out += char(c);
            } else if (c < 0x800) {
                out += char(0xC0 | (c >> 6));
                out += char(0x80 | (c & 0x3F));
            } else if (c < 0x10000) {
                out += char(0xE0 | (c >> 12));
                out += char(0x80 | ((c >> 6) & 0x3F));
                out += char(0x80 | (c & 0x3F));
            } else {
                out += char(0xF0 | (c >> 18));
                out += char(0x80 | ((c >> 12) & 0x3F));
                out += char(0x80 | ((c >> 6) & 0x3F));
                out += char(0x80 | (c & 0x3F));
            }
        }
        return out;
    }
    std::string base64_bytes(std::u16string_view text) const override {
        // The decode is strict; a body that is not Base64 reaches the command as a visible marker
        // string rather than as an error.
        auto bytes = base64::decode_strict(utf8(text));
        return bytes ? *bytes : std::string("<not Base64>");
    }
    std::vector<std::string> window_labels() const override {
        std::vector<std::string> out;
        // The labels come out sorted, because std::map orders its keys.
        for (const auto& [label, w] : windows) out.push_back(label);
        return out;
    }
    HostWindow* window(std::string_view label) override { return find(label); }
    std::optional<Monitor> primary_monitor() const override {
        // The first screen counts as primary; with no screens the answer is null.
        if (screens.empty()) return std::nullopt;
        return screens.front();
    }
    std::vector<Monitor> monitors() const override { return screens; }
    std::optional<Monitor> monitor_at(Point p) const override {
        // The bounds are half-open, so a point on a monitor's right or bottom edge is not on that
        // monitor.
        for (const auto& m : screens)
            if (p.x >= m.position.x && p.x < m.position.x + m.size.width && p.y >= m.position.y &&
                p.y < m.position.y + m.size.height)
                return m;
        return std::nullopt;
    }
    Point cursor() const override { return pointer; }
    bool dark_theme() const override { return dark; }
    std::string folder(Folder f) const override {
        // Only videos and home have a directory. Any other folder answers an empty string, which
        // resolve_directory turns into "unknown path".
        auto it = folders.find(f);
        return it == folders.end() ? std::string() : it->second;
    }

    // AppHandle
    bool has_window(std::string_view l) const override { return windows.find(l) != windows.end(); }
    Status show(std::string_view l) override {
        return op("show", l, [](FakeWindow& w) { w.is_visible = true; });
    }
    Status hide(std::string_view l) override {
        return op("hide", l, [](FakeWindow& w) { w.is_visible = false; });
    }
    Status minimize(std::string_view l) override {
        return op("minimize", l, [](FakeWindow& w) { w.is_minimized = true; });
    }
    Status unminimize(std::string_view l) override {
        return op("unminimize", l, [](FakeWindow& w) { w.is_minimized = false; });
    }
    Status maximize(std::string_view l) override {
        return op("maximize", l, [](FakeWindow& w) { w.is_maximized = true; });
    }
    Status unmaximize(std::string_view l) override {
        return op("unmaximize", l, [](FakeWindow& w) { w.is_maximized = false; });
    }
    Status set_focus(std::string_view l) override {
        return op("set_focus", l, [](FakeWindow& w) { w.is_focused = true; });
    }
    Status set_always_on_top(std::string_view l, bool on) override {
        return op(on ? "on_top" : "not_on_top", l, [on](FakeWindow& w) { w.is_on_top = on; });
    }
    Result<bool> is_maximized(std::string_view l) const override { return windows.at(std::string(l)).is_maximized; }
    Result<bool> is_visible(std::string_view l) const override { return windows.at(std::string(l)).is_visible; }
    // Operations these tests never reach answer with an error.
    Result<WindowPlacement> placement(std::string_view) const override { return err("not in these tests"); }
    Status destroy_later(std::string_view) override { return err("not in these tests"); }
    Status create_window(const WindowDef&) override { return err("not in these tests"); }
    Status emit(std::string_view event, const Json& payload) override { return emit_event(*this, event, payload); }
    void exit(int) override {}
    Notifier& notifier() override { return notes; }
    // Runs posted work on the spot, so anything posted during a call is done before call()
    // returns.
    void post(std::function<void()> fn) override { fn(); }
    void on_quit(std::function<void()>) override {}
    // Every question is answered "no" immediately.
    void ask(std::string_view, std::string_view, std::function<void(bool)> answered) override { answered(false); }

    FakeWindow* find(std::string_view label) {
        // The std::less<> comparator lets find take a string_view without building a string.
        auto it = windows.find(label);
        return it == windows.end() ? nullptr : &it->second;
    }

    // A page's call, as the channel brings it, from the window `label`.
    std::vector<Reply> call(std::string_view label, std::u16string_view name, std::u16string_view body,
                            bool raw = false) {
        // Cleared first, so the returned list holds only this call's replies. Replies sent later
        // through a kept slot collect in replies after the call has returned.
        replies.clear();
        dispatch_page_call(*this, label, PageCall{name, body, raw}, recorder());
        return replies;
    }
    std::vector<Reply> call(std::string_view label, const std::string& name, const Json& args = Json::object()) {
        // The arguments are serialized with dump, and both name and body go in as UTF-16, as a
        // page sends them.
        return call(label, u16(name), u16(args.dump()));
    }
    ReplyText recorder() {
        // Each reply's text is parsed back, so a reply that is not valid JSON throws inside the
        // test.
        return [this](bool ok, std::string json) { replies.push_back({ok, Json::parse(json)}); };
    }
    std::vector<Reply> replies;

private:
    template <typename F>
    Status op(const char* name, std::string_view label, F change) {
        // Logged before the lookup, so ops also records operations on labels that have no window.
        ops.push_back(std::string(name) + ":" + std::string(label));
        FakeWindow* w = find(label);
        if (!w) return err("window not found: " + std::string(label));
        change(*w);
        return {};
    }
};

// One reply: ok with this value, or an error with this text.
inline std::vector<Reply> ok(const Json& v) { return {{true, v}}; }
inline std::vector<Reply> fails(const std::string& text) { return {{false, Json(text)}}; }

}  // namespace qorvel::fw::test
