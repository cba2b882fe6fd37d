/*
 * Stands in for fw::AppHandle in tests. The windows map holds each window's state by label. Every
 * changing call is logged to ops as "name:label", even when it then fails. Adding an operation's
 * base name to failing makes that operation fail. destroy_later, post and ask only queue work,
 * which run_posted carries out, so tests can see the state between a request and the event loop.
 * Notifications go to a FakeNotifier that records every message.
 */
#pragma once
// An application handle over a table of windows, recording every operation.
#include <map>
#include <set>
#include <string>
#include <vector>

#include "qorvel/framework/app_handle.h"

namespace qorvel::test {

// By default a window is visible, 1240x820 at (100, 50), on a 1920x1080 area. That leaves 580
// pixels to its right for the overlay.
struct FakeWindow {
    bool visible = true;
    bool minimized = false;
    bool maximized = false;
    bool always_on_top = false;
    bool focused = false;
    fw::Rect outer{100, 50, 1240, 820};
    fw::Rect available{0, 0, 1920, 1080};
    // Taken from the builds counter at each create_window, so a rebuilt window has a new number.
    int generation = 0;  // which build of the window this is
    fw::WindowDef def;
};

class FakeNotifier : public fw::Notifier {
public:
    // The message is recorded before the injected failure, so sent counts attempts.
    Status notify(const std::string& title, const std::string& body) override {
        sent.push_back({title, body});
        if (fail) return err("notification service down");
        return {};
    }
    std::vector<std::pair<std::string, std::string>> sent;
    bool fail = false;
};

class FakeApp : public fw::AppHandle {
public:
    // std::less<> lets string_view labels be looked up without building a string.
    std::map<std::string, FakeWindow, std::less<>> windows;
    std::vector<std::string> ops;              // "op:label"
    // Entries are base names, so "set_always_on_top" fails both the true and false calls.
    std::set<std::string> failing;             // ops that fail, e.g. "maximize"
    std::vector<std::string> pending_destroy;  // posted, run by run_posted()
    FakeNotifier notifier_;
    int builds = 0;

    bool has_window(std::string_view l) const override { return windows.find(l) != windows.end(); }
    Status show(std::string_view l) override {
        return op("show", l, [](FakeWindow& w) { w.visible = true; });
    }
    Status hide(std::string_view l) override {
        return op("hide", l, [](FakeWindow& w) { w.visible = false; });
    }
    Status minimize(std::string_view l) override {
        return op("minimize", l, [](FakeWindow& w) { w.minimized = true; });
    }
    Status unminimize(std::string_view l) override {
        return op("unminimize", l, [](FakeWindow& w) { w.minimized = false; });
    }
    Status maximize(std::string_view l) override {
        return op("maximize", l, [](FakeWindow& w) { w.maximized = true; });
    }
    Status unmaximize(std::string_view l) override {
        return op("unmaximize", l, [](FakeWindow& w) { w.maximized = false; });
    }
    Status set_focus(std::string_view l) override {
        return op("set_focus", l, [](FakeWindow& w) { w.focused = true; });
    }
    Status set_always_on_top(std::string_view l, bool on) override {
        return op(on ? "set_always_on_top(true)" : "set_always_on_top(false)", l,
                  [on](FakeWindow& w) { w.always_on_top = on; });
    }
    // Shares the failing set with the operations. A missing window is an error, not false.
    Result<bool> is_maximized(std::string_view l) const override {
        if (failing.count("is_maximized")) return err("query failed");
        auto it = windows.find(l);
        if (it == windows.end()) return err("no window");
        return it->second.maximized;
    }
    Result<bool> is_visible(std::string_view l) const override {
        if (failing.count("is_visible")) return err("query failed");
        auto it = windows.find(l);
        if (it == windows.end()) return err("no window");
        return it->second.visible;
    }
    Result<fw::WindowPlacement> placement(std::string_view l) const override {
        if (failing.count("placement")) return err("query failed");
        auto it = windows.find(l);
        if (it == windows.end()) return err("no window");
        const FakeWindow& w = it->second;
        return fw::WindowPlacement{w.outer, w.available, w.visible, w.minimized};
    }
    // Logged and queued; the window stays in windows until run_posted.
    Status destroy_later(std::string_view l) override {
        ops.push_back("destroy_later:" + std::string(l));
        if (failing.count("destroy_later")) return err("destroy failed");
        pending_destroy.emplace_back(l);
        return {};
    }
    // Replaces any window with the same label and takes visible and always_on_top from the
    // definition. On injected failure the call is logged but no window is added.
    Status create_window(const fw::WindowDef& def) override {
        ops.push_back("create_window:" + def.label);
        if (failing.count("create_window")) return err("the framework's own cause");
        FakeWindow w;
        w.def = def;
        w.visible = def.visible;
        w.always_on_top = def.always_on_top;
        w.generation = ++builds;
        windows[def.label] = w;
        return {};
    }
    Status emit(std::string_view, const Json&) override { return {}; }
    void exit(int) override {}
    fw::Notifier& notifier() override { return notifier_; }
    // The event loop: posted work waits for run_posted().
    void post(std::function<void()> fn) override { posted.push_back(std::move(fn)); }
    void on_quit(std::function<void()> fn) override { quit_hooks.push_back(std::move(fn)); }
    std::vector<std::function<void()>> posted, quit_hooks;
    // The user answers from the event loop, with `answer`.
    void ask(std::string_view title, std::string_view question, std::function<void(bool)> answered) override {
        questions.emplace_back(title, question);
        // answer is copied when the question is asked, and the callback runs only on run_posted.
        post([answered = std::move(answered), a = answer] { answered(a); });
    }
    std::vector<std::pair<std::string, std::string>> questions;
    bool answer = true;

    // The event loop running what was posted.
    void run_posted() {
        // Queued destroys happen before posted work runs.
        for (auto& l : pending_destroy) windows.erase(l);
        pending_destroy.clear();
        // The queue is moved out first, so work posted by a callback waits for the next run_posted
        // instead of running in this one.
        auto work = std::move(posted);
        posted.clear();
        for (auto& fn : work) fn();
    }

private:
    template <typename F>
    Status op(const char* name, std::string_view l, F&& f) {
        ops.push_back(std::string(name) + ":" + std::string(l));
        std::string base(name);
        base = base.substr(0, base.find('('));
        if (failing.count(base)) return err(base + " failed");
        auto it = windows.find(l);
        if (it == windows.end()) return err("window not found");
        f(it->second);
        return {};
    }
};

}  // namespace qorvel::test
