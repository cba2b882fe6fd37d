#include <QBuffer>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QFile>
#include <QKeyEvent>
#include <QLoggingCategory>
#include <QMenu>
#include <QMessageBox>
#include <QStandardPaths>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebChannel>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWindow>

#include <cstdio>
#include <cstdlib>

#include "app_impl.h"
#include "qorvel/core/csp.h"
#include "qorvel/core/log.h"

namespace qorvel::fw {

namespace {
int g_argc = 1;
char g_arg0[] = "qorvel";
char* g_default_argv[] = {g_arg0, nullptr};
char** g_argv = g_default_argv;

constexpr char kTarget[] = "qorvel::framework";

log::Level level_of(QtMsgType t) {
    switch (t) {
        case QtDebugMsg: return log::Level::Debug;
        case QtInfoMsg: return log::Level::Info;
        case QtWarningMsg: return log::Level::Warn;
        default: return log::Level::Error;
    }
}

std::string qt_target(const char* category) {
    if (!category || std::string_view(category) == "default") return "qt";
    return category;
}

void qt_message(QtMsgType type, const QMessageLogContext& ctx, const QString& msg) {
    std::string target = qt_target(ctx.category);
    log::emit(level_of(type), target, msg.toStdString());
    if (type == QtFatalMsg) std::abort();
}

QLoggingCategory::CategoryFilter g_previous_filter = nullptr;

// Disables what the filter would drop, so Qt never formats it.
void qt_category_filter(QLoggingCategory* cat) {
    if (g_previous_filter) g_previous_filter(cat);
    std::string target = qt_target(cat->categoryName());
    // Only narrows Qt's own defaults (many categories are off below warning).
    cat->setEnabled(QtDebugMsg, cat->isDebugEnabled() && log::enabled(log::Level::Debug, target));
    cat->setEnabled(QtInfoMsg, cat->isInfoEnabled() && log::enabled(log::Level::Info, target));
    cat->setEnabled(QtWarningMsg, cat->isWarningEnabled() && log::enabled(log::Level::Warn, target));
    cat->setEnabled(QtCriticalMsg, cat->isCriticalEnabled() && log::enabled(log::Level::Error, target));
}

std::string view_str(std::string_view s) { return std::string(s); }

}  // namespace

void fatal_exit(const std::string& message) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s\n", message.c_str());
    std::fflush(stderr);
    std::_Exit(101);
}

void set_process_args(int argc, char** argv) {
    if (argc > 0 && argv) {
        g_argc = argc;
        g_argv = argv;
    }
}

void install_qt_log_bridge() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    qInstallMessageHandler(qt_message);
    g_previous_filter = QLoggingCategory::installFilter(qt_category_filter);
}

Result<MenuItem> make_menu_item(std::string id, std::string text, bool enabled, std::string accelerator) {
    if (id.empty()) return err("menu item id must not be empty");
    return MenuItem{std::move(id), std::move(text), enabled, std::move(accelerator)};
}

Result<Menu> make_menu(std::vector<MenuItem> items) { return Menu{std::move(items)}; }

Builder& Builder::plugin(std::unique_ptr<Plugin> p) {
    plugins_.push_back(std::move(p));
    return *this;
}
Builder& Builder::setup(SetupHook hook) {
    setup_ = std::move(hook);
    return *this;
}
Builder& Builder::on_window_event(WindowListener listener) {
    listeners_.push_back(std::move(listener));
    return *this;
}
Builder& Builder::invoke_handler(CommandHandler handler) {
    handler_ = std::move(handler);
    return *this;
}

Result<std::unique_ptr<App>> Builder::build(Context context) {
    if (!context.assets && context.config.dev_url.empty()) return err("no web assets in the application context");
    auto app = std::make_unique<detail::AppImpl>(std::move(context), std::move(plugins_), std::move(setup_),
                                                 std::move(listeners_), std::move(handler_));
    if (auto s = app->init(); !s) return err(s.error());
    return std::unique_ptr<App>(std::move(app));
}

Status TrayIconBuilder::build(App& app) {
    auto& impl = static_cast<detail::AppImpl&>(app);
    auto* tray = new QSystemTrayIcon(qApp);
    if (menu_) {
        auto* menu = new QMenu();
        QObject::connect(tray, &QObject::destroyed, menu, &QObject::deleteLater);
        for (const auto& item : menu_->items) {
            QAction* a = menu->addAction(QString::fromStdString(item.text));
            a->setEnabled(item.enabled);
            if (!item.accelerator.empty()) a->setShortcut(QKeySequence(QString::fromStdString(item.accelerator)));
            auto handler = on_menu_;
            std::string id = item.id;
            QObject::connect(a, &QAction::triggered, tray, [&app, handler, id] {
                if (handler) handler(app, id);
            });
        }
        tray->setContextMenu(menu);
    }
    if (!tooltip_.empty()) tray->setToolTip(QString::fromStdString(tooltip_));
    if (icon_ && icon_->width && icon_->height) {
        QImage img(icon_->rgba.data(), static_cast<int>(icon_->width), static_cast<int>(icon_->height),
                   QImage::Format_RGBA8888);
        tray->setIcon(QIcon(QPixmap::fromImage(img.copy())));
    }
    auto on_icon = on_icon_;
    QObject::connect(tray, &QSystemTrayIcon::activated, tray, [&app, on_icon, tray](QSystemTrayIcon::ActivationReason r) {
        TrayEvent e;
        switch (r) {
            case QSystemTrayIcon::Trigger: e = {TrayEvent::Kind::Click, TrayEvent::Button::Left, TrayEvent::State::Up}; break;
            case QSystemTrayIcon::DoubleClick: e = {TrayEvent::Kind::DoubleClick, TrayEvent::Button::Left, TrayEvent::State::Up}; break;
            case QSystemTrayIcon::MiddleClick: e = {TrayEvent::Kind::Click, TrayEvent::Button::Middle, TrayEvent::State::Up}; break;
            case QSystemTrayIcon::Context: e = {TrayEvent::Kind::Click, TrayEvent::Button::Right, TrayEvent::State::Up}; break;
            default: return;
        }
        if (on_icon) on_icon(app, e);
        // The menu opens on a left release as well as on a right one.
        if (r == QSystemTrayIcon::Trigger && tray->contextMenu()) tray->contextMenu()->popup(QCursor::pos());
    });
    tray->show();
    impl.add_tray(tray);
    return {};
}

namespace detail {

// ---- Bridge -------------------------------------------------------------

Bridge::Bridge(AppImpl& app, QString label, QObject* parent) : QObject(parent), app_(app), label_(std::move(label)) {}

void Bridge::unlisten(const std::string& event, int handler) {
    auto it = listeners_.find(event);
    if (it == listeners_.end()) return;
    it->second.erase(handler);
    if (it->second.empty()) listeners_.erase(it);
}

void Bridge::deliver(const std::string& event, const QString& payload_json) {
    auto it = listeners_.find(event);
    if (it == listeners_.end()) return;
    const QString name = QString::fromStdString(event);
    for (int h : std::set<int>(it->second)) Q_EMIT delivered(name, h, payload_json);
}

void Bridge::invoke(int id, const QString& name, const QString& body, bool raw) {
    app_.dispatch(*this, id, name, body, raw);
}

// ---- Page and view ------------------------------------------------------

Page::Page(AppImpl& app, QWebEngineProfile* profile, QObject* parent) : QWebEnginePage(profile, parent), app_(app) {
    connect(this, &QWebEnginePage::featurePermissionRequested, this, [this](const QUrl& origin, Feature feature) {
        const bool own = app_.is_local(origin);
        PermissionPolicy policy = PermissionDeniedByUser;
        if (own) {
            switch (feature) {
                case MediaAudioCapture:
                case MediaVideoCapture:
                case MediaAudioVideoCapture:
                case Notifications:
                    policy = PermissionGrantedByUser;
                    break;
                case DesktopVideoCapture:
                case DesktopAudioVideoCapture: {
                    auto answer = QMessageBox::question(
                        qobject_cast<QWidget*>(this->parent()), QStringLiteral("مشاركة الشاشة — Share screen"),
                        QStringLiteral("يطلب قورفل مشاركة شاشتك كاملة مع المشاركين في المكالمة. هل تسمح؟\n\n"
                                       "Qorvel asks to share your whole screen with the people in the call. Allow?"));
                    if (answer == QMessageBox::Yes) policy = PermissionGrantedByUser;
                    break;
                }
                default:
                    break;
            }
        }
        setFeaturePermission(origin, feature, policy);
    });
}

namespace {
bool is_web_link(const QUrl& url) { return url.scheme() == "http" || url.scheme() == "https"; }
}  // namespace

bool Page::acceptNavigationRequest(const QUrl& url, NavigationType type, bool is_main_frame) {
    if (!is_main_frame) return true;  // frames are governed by the page's frame-src policy
    if (app_.is_local(url)) return true;
    if (is_web_link(url) && type == NavigationTypeLinkClicked) QDesktopServices::openUrl(url);
    log::emit(log::Level::Debug, kTarget, "navigation refused", {{"url", url.toString().toStdString()}});
    return false;
}

namespace {
// Receives the first navigation of a window.open() and hands web links to the system browser.
class ExternalPage : public QWebEnginePage {
public:
    using QWebEnginePage::QWebEnginePage;
    bool acceptNavigationRequest(const QUrl& url, NavigationType, bool) override {
        if (is_web_link(url)) QDesktopServices::openUrl(url);
        deleteLater();
        return false;
    }
};
}  // namespace

QWebEnginePage* Page::createWindow(WebWindowType) { return new ExternalPage(profile(), this); }

void Page::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int line,
                                    const QString& source) {
    log::Level l = level == ErrorMessageLevel     ? log::Level::Error
                   : level == WarningMessageLevel ? log::Level::Warn
                                                  : log::Level::Info;
    if (!log::enabled(l, "js")) return;
    log::emit(l, "js", message.toStdString(), {{"source", source.toStdString()}, {"line", line}});
}

void WebView::contextMenuEvent(QContextMenuEvent* event) {
    QMenu* menu = createStandardContextMenu();
    if (QAction* inspect = page()->action(QWebEnginePage::InspectElement)) menu->removeAction(inspect);
    if (QAction* source = page()->action(QWebEnginePage::ViewSource)) menu->removeAction(source);
    if (menu->isEmpty()) {
        delete menu;
        return;
    }
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

// ---- Window -------------------------------------------------------------

WebWindow::WebWindow(AppImpl& app, const ConfiguredWindow& cfg, QWebEngineProfile* profile)
    : QWidget(nullptr), app_(app), label_(cfg.def.label) {
    const WindowDef& d = cfg.def;
    Qt::WindowFlags flags = Qt::Window;
    if (!d.decorations) flags |= Qt::FramelessWindowHint;
    if (d.always_on_top) flags |= Qt::WindowStaysOnTopHint;
    if (d.skip_taskbar) flags |= Qt::Tool;
    if (!d.shadow) flags |= Qt::NoDropShadowWindowHint;
    setWindowFlags(flags);
    setWindowTitle(QString::fromStdString(d.title));
    setObjectName(QString::fromStdString(d.label));
    if (d.transparent) setAttribute(Qt::WA_TranslucentBackground);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    view_ = new WebView(this);
    page_ = new Page(app, profile, view_);
    if (d.transparent) page_->setBackgroundColor(Qt::transparent);
    view_->setPage(page_);
    layout->addWidget(view_);

    auto* channel = new QWebChannel(page_);
    bridge_ = new Bridge(app, QString::fromStdString(d.label), channel);
    channel->registerObject(QStringLiteral("qorvel"), bridge_);
    page_->setWebChannel(channel);

    if (d.resizable) {
        resize(d.width, d.height);
        if (d.min_width > 0 || d.min_height > 0) setMinimumSize(d.min_width, d.min_height);
    } else {
        setFixedSize(d.width, d.height);
    }
    view_->installEventFilter(this);
}

bool WebWindow::eventFilter(QObject* watched, QEvent* event) {
    // The engine's render widget appears as a child of the view; watch it too.
    if (event->type() == QEvent::ChildAdded) {
        if (auto* ce = static_cast<QChildEvent*>(event); ce->child() && ce->child()->isWidgetType())
            ce->child()->installEventFilter(this);
    }
    // No zoom hotkeys and no developer-tools keys.
    if (event->type() == QEvent::Wheel) {
        if (static_cast<QWheelEvent*>(event)->modifiers() & Qt::ControlModifier) return true;
    }
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride) {
        auto* k = static_cast<QKeyEvent*>(event);
        const bool ctrl = k->modifiers() & Qt::ControlModifier;
        const int key = k->key();
        if (ctrl && (key == Qt::Key_Plus || key == Qt::Key_Minus || key == Qt::Key_Equal || key == Qt::Key_0))
            return true;
        if (key == Qt::Key_F12 || (ctrl && (k->modifiers() & Qt::ShiftModifier) && (key == Qt::Key_I || key == Qt::Key_J)))
            return true;
    }
    return QWidget::eventFilter(watched, event);
}

void WebWindow::closeEvent(QCloseEvent* event) {
    WindowEvent e{WindowEvent::Kind::CloseRequested};
    app_.window_event(label_, e);
    if (e.prevented) {
        event->ignore();
        return;
    }
    event->accept();
    (void)app_.destroy_later(label_);
}

void WebWindow::changeEvent(QEvent* event) {
    if (event->type() == QEvent::ActivationChange) {
        WindowEvent e{isActiveWindow() ? WindowEvent::Kind::Focused : WindowEvent::Kind::Unfocused};
        app_.window_event(label_, e);
    }
    QWidget::changeEvent(event);
}

// ---- Scheme -------------------------------------------------------------

void SchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) { app_.serve(job); }

// ---- Application --------------------------------------------------------

AppImpl::AppImpl(Context ctx, std::vector<std::unique_ptr<Plugin>> plugins, SetupHook setup,
                 std::vector<WindowListener> listeners, CommandHandler handler)
    : ctx_(std::move(ctx)),
      plugins_(std::move(plugins)),
      setup_(std::move(setup)),
      listeners_(std::move(listeners)),
      handler_(std::move(handler)) {}

AppImpl::~AppImpl() = default;

Status AppImpl::init() {
    install_qt_log_bridge();
    QWebEngineUrlScheme scheme(QByteArray::fromStdString(ctx_.config.app_scheme));
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::LocalAccessAllowed |
                    QWebEngineUrlScheme::CorsEnabled);
    QWebEngineUrlScheme::registerScheme(scheme);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QCoreApplication::setApplicationName(QString::fromStdString(ctx_.config.product_name));
    QCoreApplication::setApplicationVersion(QString::fromStdString(ctx_.config.version));
    QCoreApplication::setOrganizationDomain("qorvel.com");
    QGuiApplication::setDesktopFileName(QString::fromStdString(ctx_.config.identifier));
    qapp_ = std::make_unique<QApplication>(g_argc, g_argv);
    qapp_->setQuitOnLastWindowClosed(false);
    if (ctx_.default_icon && ctx_.default_icon->width) {
        const auto& i = *ctx_.default_icon;
        QImage img(i.rgba.data(), static_cast<int>(i.width), static_cast<int>(i.height), QImage::Format_RGBA8888);
        qapp_->setWindowIcon(QIcon(QPixmap::fromImage(img.copy())));
    }

    // Persistent profile: web storage and cookies survive restarts.
    profile_ = new QWebEngineProfile(QStringLiteral("qorvel"), qapp_.get());
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/" +
                         QString::fromStdString(ctx_.config.identifier) + "/webview";
    profile_->setPersistentStoragePath(base);
    profile_->setCachePath(base + "/cache");
    profile_->installUrlSchemeHandler(QByteArray::fromStdString(ctx_.config.app_scheme),
                                      new SchemeHandler(*this, profile_));
    auto* s = profile_->settings();
    s->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, true);
    s->setAttribute(QWebEngineSettings::JavascriptCanPaste, true);
    s->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, false);
    s->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, true);
    s->setAttribute(QWebEngineSettings::FullScreenSupportEnabled, true);
    s->setAttribute(QWebEngineSettings::ScreenCaptureEnabled, true);
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);

    QFile channel_js(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    QFile bridge_js(QStringLiteral(":/qorvel/bridge.js"));
    if (!channel_js.open(QIODevice::ReadOnly) || !bridge_js.open(QIODevice::ReadOnly))
        return err("the page bridge scripts are missing from the program");
    bridge_script_ = QString::fromUtf8(channel_js.readAll()) + "\n" + QString::fromUtf8(bridge_js.readAll());
    QWebEngineScript script;
    script.setName(QStringLiteral("qorvel-bridge"));
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(QWebEngineScript::MainWorld);
    script.setRunsOnSubFrames(false);
    script.setSourceCode(bridge_script_);
    profile_->scripts()->insert(script);

    for (auto& p : plugins_)
        if (auto st = p->initialize(*this); !st) return err("plugin " + std::string(p->name()) + ": " + st.error());
    return {};
}

bool AppImpl::is_local(const QUrl& url) const {
    if (url.scheme().toStdString() == ctx_.config.app_scheme && url.host().toStdString() == ctx_.config.app_host)
        return true;
    if (!ctx_.config.dev_url.empty()) {
        QUrl dev(QString::fromStdString(ctx_.config.dev_url));
        return url.scheme() == dev.scheme() && url.host() == dev.host() && url.port() == dev.port();
    }
    return false;
}

QUrl AppImpl::app_url(const std::string& path) const {
    std::string p = path.empty() || path.front() != '/' ? "/" + path : path;
    if (!ctx_.config.dev_url.empty()) {
        std::string base = ctx_.config.dev_url;
        while (!base.empty() && base.back() == '/') base.pop_back();
        return QUrl(QString::fromStdString(base + p));
    }
    return QUrl(QString::fromStdString(ctx_.config.app_scheme + "://" + ctx_.config.app_host + p));
}

void AppImpl::serve(QWebEngineUrlRequestJob* job) {
    const QUrl url = job->requestUrl();
    if (url.host().toStdString() != ctx_.config.app_host || !ctx_.assets) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    const std::string path = url.path(QUrl::FullyDecoded).toStdString();
    const assets::Entry* e = assets::resolve(*ctx_.assets, path, [](std::string_view missed) {
        log::emit(log::Level::Debug, "qorvel::assets", "asset not found", {{"key", std::string(missed)}});
    });
    if (!e) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    auto bytes = assets::decompress(*e);
    if (!bytes) {
        log::emit(log::Level::Error, "qorvel::assets", bytes.error());
        job->fail(QWebEngineUrlRequestJob::RequestFailed);
        return;
    }
    std::string mime = assets::media_type(e->key, *bytes);
    std::string body = std::move(*bytes);
    if (mime == "text/html") {
        body = assets::with_policy_meta(
            body, csp::with_script_hashes(ctx_.config.csp, assets::script_hashes(*ctx_.assets, e->key)));
        mime += ";charset=utf-8";
    }
    auto* buffer = new QBuffer(job);
    buffer->setData(QByteArray::fromStdString(body));
    job->reply(QByteArray::fromStdString(mime), buffer);
}

void AppImpl::run() {
    QTimer::singleShot(0, qapp_.get(), [this] {
        for (const auto& w : ctx_.config.windows)
            if (w.create)
                if (auto s = create(w); !s) fatal_exit("failed to create window " + w.def.label + ": " + s.error());
        if (setup_) {
            if (auto s = setup_(*this); !s) fatal_exit("Failed to setup app: " + s.error());
        }
    });
    int code = qapp_->exec();
    if (code == 0) code = exit_code_;
    for (auto& [label, w] : windows_)
        if (w) delete w.data();
    windows_.clear();
    for (auto* t : trays_) delete t;
    trays_.clear();
    delete profile_;
    profile_ = nullptr;
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(code);
}

std::vector<std::string> AppImpl::window_labels() const {
    std::vector<std::string> out;
    for (const auto& [label, w] : windows_)
        if (w) out.push_back(label);
    return out;
}

Plugin* AppImpl::find_plugin(std::string_view name) {
    for (auto& p : plugins_)
        if (p->name() == name) return p.get();
    return nullptr;
}

Notifier& AppImpl::notifier() {
    if (auto* p = dynamic_cast<NotificationPlugin*>(find_plugin("notification")); p && p->notifier())
        return *p->notifier();
    return null_notifier_;
}

WebWindow* AppImpl::window(std::string_view label) const {
    auto it = windows_.find(label);
    return it == windows_.end() ? nullptr : it->second.data();
}

bool AppImpl::has_window(std::string_view label) const { return window(label) != nullptr; }

namespace {
Status no_window(std::string_view label) { return err("window not found: " + std::string(label)); }
}  // namespace

Status AppImpl::show(std::string_view label) {
    auto* w = window(label);
    if (!w) return no_window(label);
    w->show();
    return {};
}

Status AppImpl::hide(std::string_view label) {
    auto* w = window(label);
    if (!w) return no_window(label);
    w->hide();
    return {};
}

Status AppImpl::minimize(std::string_view label) {
    auto* w = window(label);
    if (!w) return no_window(label);
    w->setWindowState(w->windowState() | Qt::WindowMinimized);
    return {};
}

Status AppImpl::unminimize(std::string_view label) {
    auto* w = window(label);
    if (!w) return no_window(label);
    if (w->windowState() & Qt::WindowMinimized) w->setWindowState(w->windowState() & ~Qt::WindowMinimized);
    return {};
}

Status AppImpl::maximize(std::string_view label) {
    auto* w = window(label);
    if (!w) return no_window(label);
    w->setWindowState((w->windowState() & ~Qt::WindowMinimized) | Qt::WindowMaximized);
    return {};
}

Status AppImpl::unmaximize(std::string_view label) {
    auto* w = window(label);
    if (!w) return no_window(label);
    w->setWindowState(w->windowState() & ~Qt::WindowMaximized);
    return {};
}

Status AppImpl::set_focus(std::string_view label) {
    auto* w = window(label);
    if (!w) return no_window(label);
    w->raise();
    w->activateWindow();
    return {};
}

Status AppImpl::unminimize_and_focus(std::string_view label) {
    if (auto s = show(label); !s) return s;
    if (auto s = unminimize(label); !s) return s;
    return set_focus(label);
}

Status AppImpl::set_always_on_top(std::string_view label, bool on) {
    auto* w = window(label);
    if (!w) return no_window(label);
    if (QWindow* h = w->windowHandle()) {
        // Changed live on the native window; the widget keeps the same flags so
        // a later show() does not rebuild it.
        h->setFlag(Qt::WindowStaysOnTopHint, on);
        w->overrideWindowFlags(on ? w->windowFlags() | Qt::WindowStaysOnTopHint
                                  : w->windowFlags() & ~Qt::WindowStaysOnTopHint);
    } else {
        w->setWindowFlag(Qt::WindowStaysOnTopHint, on);
    }
    return {};
}

Result<bool> AppImpl::is_maximized(std::string_view label) const {
    auto* w = window(label);
    if (!w) return err(no_window(label).error());
    return w->isMaximized();
}

Result<bool> AppImpl::is_visible(std::string_view label) const {
    auto* w = window(label);
    if (!w) return err(no_window(label).error());
    return w->isVisible();
}

Status AppImpl::destroy_later(std::string_view label) {
    auto it = windows_.find(label);
    if (it == windows_.end() || !it->second) return no_window(label);
    QPointer<WebWindow> w = it->second;
    windows_.erase(it);
    std::string l(label);
    QTimer::singleShot(0, qapp_.get(), [this, w, l] {
        if (!w) return;
        w->hide();
        delete w.data();
        WindowEvent e{WindowEvent::Kind::Destroyed};
        window_event(l, e);
    });
    return {};
}

Status AppImpl::create(const ConfiguredWindow& cfg) {
    if (has_window(cfg.def.label)) return err("a window labelled " + cfg.def.label + " already exists");
    auto* w = new WebWindow(*this, cfg, profile_);
    windows_[cfg.def.label] = w;
    w->page()->load(app_url(cfg.def.url));
    if (cfg.def.visible) {
        w->show();
        if (cfg.def.focus) {
            w->raise();
            w->activateWindow();
        }
    }
    return {};
}

Status AppImpl::create_window(const WindowDef& def) {
    if (!profile_) return err("the application is not running");
    ConfiguredWindow cfg{def, true, false};
    return create(cfg);
}

Status AppImpl::emit(std::string_view event, const Json& payload) {
    if (event.empty()) return err("invalid event name");
    const QString json = QString::fromStdString(payload.dump(-1, ' ', false, Json::error_handler_t::replace));
    for (auto& [label, w] : windows_)
        if (w) w->bridge()->deliver(view_str(event), json);
    return {};
}

Status AppImpl::emit_to(std::string_view label, std::string_view event, const Json& payload) {
    if (event.empty()) return err("invalid event name");
    auto* w = window(label);
    if (!w) return {};
    w->bridge()->deliver(view_str(event),
                         QString::fromStdString(payload.dump(-1, ' ', false, Json::error_handler_t::replace)));
    return {};
}

void AppImpl::exit(int code) {
    exit_code_ = code;
    qapp_->exit(code);
}

void AppImpl::window_event(const std::string& label, WindowEvent& e) {
    for (auto& l : listeners_) l(*this, label, e);
}

void AppImpl::window_destroyed(const std::string&, WebWindow*) {}

void AppImpl::dispatch(Bridge& from, int id, const QString& qname, const QString& body, bool raw) {
    QPointer<Bridge> target(&from);
    auto send = [target, id](bool ok, const Json& v) {
        if (target) Q_EMIT target->replied(id, ok, QString::fromStdString(v.dump(-1, ' ', false, Json::error_handler_t::replace)));
    };
    const std::string name = qname.toStdString();
    const std::string label = from.label().toStdString();
    WebWindow* w = window(label);
    const bool local = w && is_local(w->page()->url());
    if (!local) {
        send(false, Json(acl::not_allowed_text(name)));
        return;
    }

    Payload payload = Json::object();
    if (raw) {
        payload = RawBytes{QByteArray::fromBase64(body.toLatin1()).toStdString()};
    } else {
        auto parsed = Json::parse(body.toStdString(), nullptr, false);
        if (parsed.is_discarded()) {
            send(false, Json("invalid args for command " + name + ": the body is not JSON"));
            return;
        }
        payload = std::move(parsed);
    }

    if (name.rfind("plugin:", 0) == 0) {
        if (!ctx_.acl.allows(name, label, label, true)) {
            send(false, Json(acl::not_allowed_text(name)));
            return;
        }
        auto bar = name.find('|');
        std::string module = name.substr(7, bar - 7), command = name.substr(bar + 1);
        const Json& args = std::holds_alternative<Json>(payload) ? std::get<Json>(payload) : Json::object();
        auto r = framework_command(label, module, command, from, args.is_object() ? args : Json::object());
        if (r) send(true, *r);
        else send(false, Json(r.error()));
        return;
    }

    ReplySlot slot([send](bool ok, const Json& v) { send(ok, v); });
    CommandCall call{name, payload, label, *this, slot};
    const bool handled = handler_ && handler_(call);
    if (!handled && !slot.replied()) slot.reject("Command " + name + " not found");
    else if (!slot.replied()) slot.reject("command " + name + " did not reply");
}

}  // namespace detail
}  // namespace qorvel::fw
