#pragma once
#include <QApplication>
#include <QSystemTrayIcon>
#include <QTranslator>
#include <QByteArray>
#include <QPointer>
#include <QRandomGenerator>
#include <QWebEngineProfile>

#include <chrono>
#include <map>
#include <optional>
#include <memory>
#include <string>

#include "internal.h"
#include "qorvel/core/serial_queue.h"
#include "qorvel/framework/bridge.h"
#include "qorvel/framework/host.h"

namespace qorvel::fw::detail {

class NullNotifier : public Notifier {
public:
    Status notify(const std::string&, const std::string&) override {
        return err("the notification service is not available");
    }
};

// The desktop notifier on a worker thread of its own: the service's answer,
// or its timeout, never holds the UI thread. Used from the UI thread; answers
// arrive there through `post`. While kMaxWaiting notifications wait for a
// service that does not answer, more fail at once instead of piling up.
class QueuedNotifier final : public Notifier {
public:
    static constexpr int kMaxWaiting = 8;
    QueuedNotifier(Notifier& inner, std::function<void(std::function<void()>)> post)
        : inner_(inner), post_(std::move(post)) {}
    // Waits for the service: not for the UI thread.
    Status notify(const std::string& title, const std::string& body) override { return inner_.notify(title, body); }
    void notify_later(const std::string& title, const std::string& body, Done done) override;

private:
    Notifier& inner_;
    std::function<void(std::function<void()>)> post_;
    int waiting_ = 0;
    SerialQueue queue_;
};

class AppImpl;

// One window as the bridge and the framework's commands see it.
class QtWindow final : public HostWindow {
public:
    QtWindow(AppImpl& app, WebWindow* w) : app_(&app), w_(w) {}
    bool shows_app_page() const override;
    double scale_factor() const override;
    bool maximized() const override;
    bool minimized() const override;
    bool fullscreen() const override;
    bool focused() const override;
    bool decorated() const override;
    bool resizable() const override;
    bool visible() const override;
    bool enabled() const override;
    bool always_on_top() const override;
    std::string title() const override;
    Size inner_size() const override;
    Size outer_size() const override;
    Point inner_position() const override;
    Point outer_position() const override;
    std::optional<Monitor> monitor() const override;
    void request_close() override;
    bool start_dragging() override;
    void listen(const std::string& event, int handler) override;
    void unlisten(const std::string& event, int handler) override;
    void deliver(const std::string& event, const std::string& payload_json) override;

private:
    AppImpl* app_;
    WebWindow* w_;
};

// The running application as the bridge and the framework's commands see it.
class QtHost final : public FrameworkHost {
public:
    explicit QtHost(AppImpl& app) : app_(app) {}
    AppHandle& app() override;
    const acl::CommandAcl& acl() const override;
    bool handle(CommandCall& call) override;
    AppFacts facts() const override;
    std::string utf8(std::u16string_view text) const override;
    std::string base64_bytes(std::u16string_view text) const override;
    std::vector<std::string> window_labels() const override;
    HostWindow* window(std::string_view label) override;
    std::optional<Monitor> primary_monitor() const override;
    std::vector<Monitor> monitors() const override;
    std::optional<Monitor> monitor_at(Point at) const override;
    Point cursor() const override;
    bool dark_theme() const override;
    std::string folder(Folder f) const override;

private:
    AppImpl& app_;
    std::map<std::string, QtWindow, std::less<>> windows_;
};

class AppImpl : public App {
public:
    AppImpl(Context ctx, std::vector<std::unique_ptr<Plugin>> plugins, SetupHook setup,
            std::vector<WindowListener> listeners, CommandHandler handler);
    ~AppImpl() override;

    Status init();  // Qt application, profile, scheme, plug-ins

    // App
    [[noreturn]] void run() override;
    const Context& context() const override { return ctx_; }
    std::optional<Icon> default_window_icon() const override { return ctx_.default_icon; }
    std::vector<std::string> window_labels() const override;
    Status unminimize_and_focus(std::string_view label) override;
    Plugin* find_plugin(std::string_view name) override;

    // AppHandle
    bool has_window(std::string_view label) const override;
    Status show(std::string_view label) override;
    Status hide(std::string_view label) override;
    Status minimize(std::string_view label) override;
    Status unminimize(std::string_view label) override;
    Status maximize(std::string_view label) override;
    Status unmaximize(std::string_view label) override;
    Status set_focus(std::string_view label) override;
    Status set_always_on_top(std::string_view label, bool on) override;
    Result<bool> is_maximized(std::string_view label) const override;
    Result<bool> is_visible(std::string_view label) const override;
    Result<WindowPlacement> placement(std::string_view label) const override;
    Status destroy_later(std::string_view label) override;
    Status create_window(const WindowDef& def) override;
    Status emit(std::string_view event, const Json& payload) override;
    void exit(int code) override;
    Notifier& notifier() override;
    void post(std::function<void()> fn) override;
    void on_quit(std::function<void()> fn) override { quit_hooks_.push_back(std::move(fn)); }
    void ask(std::string_view title, std::string_view question, std::function<void(bool)> answered) override;
    // The language of the app's page ("ar", "en"): Qt's own texts (dialog buttons, the file
    // chooser) take Qt's translation for it, and Qt's widgets its direction.
    void set_ui_language(const QString& lang);

    // Framework internals
    WebWindow* window(std::string_view label) const;
    Status emit_to(std::string_view label, std::string_view event, const Json& payload);
    void dispatch(Bridge& from, int id, const QString& name, const QString& body, bool raw);
    // The program's own commands: false for a name the handler does not know.
    bool handle(CommandCall& call) { return handler_ && handler_(call); }
    void window_event(const std::string& label, WindowEvent& e);
    void window_destroyed(const std::string& label, WebWindow* w);
    void add_tray(QSystemTrayIcon* tray) { trays_.push_back(tray); }
    bool is_local(const QUrl& url) const;
    // Hands an http/https link to the system browser: always after a user
    // gesture, otherwise at most once a second.
    bool open_external(const QUrl& url, bool user_gesture);
    QUrl app_url(const std::string& path) const;
    void serve(QWebEngineUrlRequestJob* job);
    // Sends a reply's JSON text to the page: small ones over the channel,
    // large ones as a one-time body under the app's scheme that the page
    // reads and parses once (see reply_body_path).
    void send_reply(QPointer<Bridge> to, int id, bool ok, std::string json);
    QWebEngineProfile* profile() const { return profile_; }
    const QString& bridge_script() const { return bridge_script_; }

private:
    Status create(const ConfiguredWindow& cfg);

    Context ctx_;
    std::vector<std::unique_ptr<Plugin>> plugins_;
    SetupHook setup_;
    std::vector<WindowListener> listeners_;
    CommandHandler handler_;
    std::unique_ptr<QApplication> qapp_;
    QWebEngineProfile* profile_ = nullptr;
    std::map<std::string, QPointer<WebWindow>, std::less<>> windows_;
    std::vector<QSystemTrayIcon*> trays_;
    NullNotifier null_notifier_;
    std::unique_ptr<QueuedNotifier> queued_notifier_;
    std::vector<std::function<void()>> quit_hooks_;
    QString bridge_script_;
    QtHost host_{*this};
    ReplyStash reply_stash_{[] {
        ReplyStash::Token words;
        QRandomGenerator::system()->fillRange(words.data(), qsizetype(words.size()));
        return words;
    }};
    bool serve_reply(QWebEngineUrlRequestJob* job, const std::string& path);
    int exit_code_ = 0;
    std::optional<std::chrono::steady_clock::time_point> last_external_open_;
    QString ui_language_;
    std::unique_ptr<QTranslator> qt_translator_;
};

}  // namespace qorvel::fw::detail
