// Building, starting and ending the application.
#include <QApplication>
#include <QFile>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QStandardPaths>
#include <QTimer>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineUrlScheme>

#include <cstdio>
#include <cstdlib>

#include "app_impl.h"
#include "qorvel/core/log.h"

namespace qorvel::fw {

namespace {
// These arguments go to QApplication when set_process_args was never called. Qt keeps references
// to argc and argv, so they live as statics for the whole run.
int g_argc = 1;
char g_arg0[] = "app";
char* g_default_argv[] = {g_arg0, nullptr};
char** g_argv = g_default_argv;
}  // namespace

// Ends the process at once. stdout is flushed first so earlier output comes before the message,
// and _Exit runs no destructors or atexit handlers.
void fatal_exit(const std::string& message) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s\n", message.c_str());
    std::fflush(stderr);
    std::_Exit(101);
}

// An empty or null argument list keeps the defaults. It must be called before build, because init
// passes these to QApplication.
void set_process_args(int argc, char** argv) {
    if (argc > 0 && argv) {
        g_argc = argc;
        g_argv = argv;
    }
}

// Plugins and window listeners are appended, while setup and invoke_handler replace any earlier
// value; each returns the builder for chaining.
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

// Needs web assets or a development URL, plus a scheme and a host. The builder's parts are moved
// into the app, which leaves the builder empty. The fatal-messages setting is on only while init
// runs and is switched off again before either result returns.
Result<std::unique_ptr<App>> Builder::build(Context context) {
    if (!context.assets && context.config.dev_url.empty()) return err("no web assets in the application context");
    if (context.config.app_scheme.empty() || context.config.app_host.empty())
        return err("no asset scheme in the application context");
    auto app = std::make_unique<detail::AppImpl>(std::move(context), std::move(plugins_), std::move(setup_),
                                                 std::move(listeners_), std::move(handler_));
    set_fatal_messages_fail_build(true);
    auto s = app->init();
    set_fatal_messages_fail_build(false);
    if (!s) return err(s.error());
    return std::unique_ptr<App>(std::move(app));
}

namespace detail {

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
    // Scheme registration and AA_ShareOpenGLContexts both have to happen before the QApplication
    // below is created, so this order must stay.
    QWebEngineUrlScheme scheme(QByteArray::fromStdString(ctx_.config.app_scheme));
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::LocalAccessAllowed |
                    QWebEngineUrlScheme::CorsEnabled);
    QWebEngineUrlScheme::registerScheme(scheme);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QCoreApplication::setApplicationName(QString::fromStdString(ctx_.config.product_name));
    QCoreApplication::setApplicationVersion(QString::fromStdString(ctx_.config.version));
    QCoreApplication::setOrganizationDomain(QString::fromStdString(ctx_.config.organization_domain));
    QGuiApplication::setDesktopFileName(QString::fromStdString(ctx_.config.identifier));
    qapp_ = std::make_unique<QApplication>(g_argc, g_argv);
    // Closing the last window does not end the event loop by itself.
    qapp_->setQuitOnLastWindowClosed(false);
    // A zero-width icon is skipped. The QImage only wraps the icon's bytes, so copy gives the
    // pixmap pixels of its own.
    if (ctx_.default_icon && ctx_.default_icon->width) {
        const auto& i = *ctx_.default_icon;
        QImage img(i.rgba.data(), static_cast<int>(i.width), static_cast<int>(i.height), QImage::Format_RGBA8888);
        qapp_->setWindowIcon(QIcon(QPixmap::fromImage(img.copy())));
    }

    // Persistent profile: web storage and cookies survive restarts.
    profile_ = new QWebEngineProfile(QString::fromStdString(ctx_.config.profile_name), qapp_.get());
    // Storage and cache sit under the generic data folder, in a folder named by the identifier, so
    // they outlive the process.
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
    // Pop-ups only on a user gesture; the engine refuses the rest before any page is made.
    s->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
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
    // The script is injected at document creation, in the main world of the top frame only. The
    // bridge therefore exists before any page script runs, and page code can reach it.
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(QWebEngineScript::MainWorld);
    script.setRunsOnSubFrames(false);
    script.setSourceCode(bridge_script_);
    profile_->scripts()->insert(script);

    // Plugins start only once the profile is ready. The first failure stops init, names the plugin
    // and leaves the later plugins uninitialized.
    for (auto& p : plugins_)
        if (auto st = p->initialize(*this); !st) return err("plugin " + std::string(p->name()) + ": " + st.error());
    return {};
}

void AppImpl::run() {
    // This is deferred until exec runs the loop, so windows and setup run with the event loop
    // live. A failure in either ends the process through fatal_exit.
    QTimer::singleShot(0, qapp_.get(), [this] {
        for (const auto& w : ctx_.config.windows)
            if (w.create)
                if (auto s = create(w); !s) fatal_exit("failed to create window " + w.def.label + ": " + s.error());
        if (setup_) {
            if (auto s = setup_(*this); !s) fatal_exit("Failed to setup app: " + s.error());
        }
    });
    int code = qapp_->exec();
    // A loop that ended with 0 returns exit_code_ instead, which exit sets.
    if (code == 0) code = exit_code_;
    // Windows are deleted before the profile their pages use, and entries whose window is already
    // gone are skipped. Quit hooks then run in order, and _Exit ends the process without returning
    // from run or running destructors.
    for (auto& [label, w] : windows_)
        if (w) delete w.data();
    windows_.clear();
    for (auto* t : trays_) delete t;
    trays_.clear();
    delete profile_;
    profile_ = nullptr;
    for (auto& hook : quit_hooks_) hook();
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(code);
}

Plugin* AppImpl::find_plugin(std::string_view name) {
    for (auto& p : plugins_)
        if (p->name() == name) return p.get();
    return nullptr;
}

// The queued notifier is built the first time the notification plugin offers a notifier, and then
// reused. Until that happens, each call looks again and hands out the null notifier.
Notifier& AppImpl::notifier() {
    if (queued_notifier_) return *queued_notifier_;
    auto* p = dynamic_cast<NotificationPlugin*>(find_plugin("notification"));
    if (!p || !p->notifier()) return null_notifier_;
    queued_notifier_ =
        std::make_unique<QueuedNotifier>(*p->notifier(), [this](std::function<void()> fn) { post(std::move(fn)); });
    return *queued_notifier_;
}

// fn is queued to qapp_'s thread, so it runs from that thread's event loop even when posted from
// the same thread.
void AppImpl::post(std::function<void()> fn) {
    QMetaObject::invokeMethod(qapp_.get(), std::move(fn), Qt::QueuedConnection);
}

void QueuedNotifier::notify_later(const std::string& title, const std::string& body, Done done) {
    // Once kMaxWaiting notifications are unanswered, done fails at once on the calling thread
    // instead of queuing.
    if (waiting_ >= kMaxWaiting) {
        done(err("the notification service has not answered the last " + std::to_string(kMaxWaiting) +
                 " notifications"));
        return;
    }
    ++waiting_;
    // The job sends on queue_, and its result returns through post_, which lowers the waiting
    // count and calls done there. The count falls only once an answer arrives.
    queue_.push([this, title, body, done] {
        Status s = inner_.notify(title, body);
        post_([this, s, done] {
            --waiting_;
            done(s);
        });
    });
}

void AppImpl::ask(std::string_view title, std::string_view question, std::function<void(bool)> answered) {
    // Texts may carry names from outside (a window title): never markup.
    auto* box = new QMessageBox(QMessageBox::Question, QString::fromUtf8(title.data(), qsizetype(title.size())),
                                QString::fromUtf8(question.data(), qsizetype(question.size())),
                                QMessageBox::Yes | QMessageBox::No, window("main"));
    box->setTextFormat(Qt::PlainText);
    box->setDefaultButton(QMessageBox::Yes);
    // The box deletes itself once closed, and the connection below lives only as long as the box.
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Shown and answered from the event loop: a loop of its own, run from inside the page's call,
    // would hold the engine's work (the page's requests, DevTools) until the answer.
    QObject::connect(box, &QMessageBox::finished, box, [box, answered = std::move(answered)](int) {
        // Anything but the Yes button answers false.
        answered(box->standardButton(box->clickedButton()) == QMessageBox::Yes);
    });
    // open shows the box window-modal and returns at once.
    box->open();
}

void AppImpl::set_ui_language(const QString& lang) {
    // Asking for the same language again changes nothing. Otherwise the old Qt translator is
    // removed first, so a failed load leaves Qt's strings in English rather than in the previous
    // language.
    if (lang == ui_language_) return;
    ui_language_ = lang;
    if (qt_translator_) {
        qapp_->removeTranslator(qt_translator_.get());
        qt_translator_.reset();
    }
    const QLocale locale = lang.isEmpty() ? QLocale::c() : QLocale(lang);
    // C and English install no translator, because Qt's own texts are English; an empty language
    // means the C locale.
    if (locale.language() != QLocale::C && locale.language() != QLocale::English) {
        auto translator = std::make_unique<QTranslator>();
        const QString dir = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
        if (translator->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"), dir)) {
            qapp_->installTranslator(translator.get());
            qt_translator_ = std::move(translator);
        } else {
            log::emit(log::Level::Warn, "qorvel::framework",
                      "no Qt translation for the page's language; Qt's dialogs stay in English",
                      {{"language", lang.toStdString()}, {"folder", dir.toStdString()}});
        }
    }
    // The layout direction follows the locale even when no translation loaded.
    qapp_->setLayoutDirection(locale.textDirection());
}

void AppImpl::exit(int code) {
    // The code is stored first so run can return it when exec reports 0.
    exit_code_ = code;
    qapp_->exit(code);
}

}  // namespace detail
}  // namespace qorvel::fw
