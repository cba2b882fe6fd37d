// Web-view windows and the operations on them by label.
#include <QKeyEvent>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebChannel>
#include <QWindow>

#include "app_impl.h"

namespace qorvel::fw::detail {

// The flags come from the window definition. The window then builds its view, page and web
// channel, wires the page's close and language signals, and sets the position and size before the
// first show.
WebWindow::WebWindow(AppImpl& app, const ConfiguredWindow& cfg, QWebEngineProfile* profile)
    : QWidget(nullptr), app_(app), label_(cfg.def.label) {
    const WindowDef& d = cfg.def;
    Qt::WindowFlags flags = Qt::Window;
    if (!d.decorations) flags |= Qt::FramelessWindowHint;
    if (d.always_on_top) flags |= Qt::WindowStaysOnTopHint;
    // Qt::Tool is what keeps the window off the taskbar.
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
    // The page's parent is the view; Page relies on that for its fullscreen handling and for its
    // dialogs' parent widget.
    page_ = new Page(app, profile, view_);
    if (d.transparent) page_->setBackgroundColor(Qt::transparent);
    view_->setPage(page_);
    layout->addWidget(view_);
    // Only when the definition asks for it does the page's window.close() destroy the window, and
    // then later, from the event loop.
    if (d.page_close_destroys)
        connect(page_, &QWebEnginePage::windowCloseRequested, this, [this] { (void)app_.destroy_later(label_); });

    auto* channel = new QWebChannel(page_);
    // The bridge is exposed to page script under the name "qorvel" on a channel owned by the page.
    bridge_ = new Bridge(app, QString::fromStdString(d.label), channel);
    channel->registerObject(QStringLiteral("qorvel"), bridge_);
    // The page is the connection's context, so the handler stops when the page is destroyed.
    connect(bridge_, &Bridge::languageReported, page_, [this, page = page_](const QString& lang) {
        page->set_language(lang);
        // The main page's language is the program's: Qt's own dialogs follow it.
        if (label_ == "main") app_.set_ui_language(lang);
    });
    page_->setWebChannel(channel);

    // Before the first show, so the window system is told where, not asked.
    if (d.position) move(d.position->x, d.position->y);
    // A resizable window gets its starting size and an optional minimum; any other window is fixed
    // at exactly width by height.
    if (d.resizable) {
        resize(d.width, d.height);
        if (d.min_width > 0 || d.min_height > 0) setMinimumSize(d.min_width, d.min_height);
    } else {
        setFixedSize(d.width, d.height);
    }
    // Only the view is filtered at first; widgets added to it later are picked up through
    // ChildAdded below.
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
        // Control plus the wheel is consumed, so wheel zoom never reaches the page.
        if (static_cast<QWheelEvent*>(event)->modifiers() & Qt::ControlModifier) return true;
    }
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride) {
        auto* k = static_cast<QKeyEvent*>(event);
        const bool ctrl = k->modifiers() & Qt::ControlModifier;
        const int key = k->key();
        // Control with plus, minus, equals or zero would change or reset the zoom.
        if (ctrl && (key == Qt::Key_Plus || key == Qt::Key_Minus || key == Qt::Key_Equal || key == Qt::Key_0))
            return true;
        if (key == Qt::Key_F12 ||
            (ctrl && (k->modifiers() & Qt::ShiftModifier) && (key == Qt::Key_I || key == Qt::Key_J)))
            return true;
    }
    return QWidget::eventFilter(watched, event);
}

// Listeners hear the close request first; if any of them sets prevented, the window stays open.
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
        // Every activation change is reported as either Focused or Unfocused, based on the state
        // after the change.
        WindowEvent e{isActiveWindow() ? WindowEvent::Kind::Focused : WindowEvent::Kind::Unfocused};
        app_.window_event(label_, e);
    }
    QWidget::changeEvent(event);
}

// Entries whose window has already been deleted hold a null pointer and are left out.
std::vector<std::string> AppImpl::window_labels() const {
    std::vector<std::string> out;
    for (const auto& [label, w] : windows_)
        if (w) out.push_back(label);
    return out;
}

WebWindow* AppImpl::window(std::string_view label) const {
    auto it = windows_.find(label);
    // The lookup takes a string_view directly, and a null pointer means "no such window".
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
    // The minimized bit is cleared only when it is set, so the other state bits stay as they are.
    if (w->windowState() & Qt::WindowMinimized) w->setWindowState(w->windowState() & ~Qt::WindowMinimized);
    return {};
}

Status AppImpl::maximize(std::string_view label) {
    auto* w = window(label);
    if (!w) return no_window(label);
    // Maximizing also clears minimized, so a minimized window comes back maximized.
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

// The steps run in order (show, unminimize, focus) and stop at the first failure.
Status AppImpl::unminimize_and_focus(std::string_view label) {
    if (auto s = show(label); !s) return s;
    if (auto s = unminimize(label); !s) return s;
    return set_focus(label);
}

Status AppImpl::set_always_on_top(std::string_view label, bool on) {
    auto* w = window(label);
    if (!w) return no_window(label);
    // windowHandle is null before the first show; then only the widget flag is set, and it applies
    // when the window is shown.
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
    // The error reuses the text of the not-found status.
    if (!w) return err(no_window(label).error());
    return w->isMaximized();
}

Result<bool> AppImpl::is_visible(std::string_view label) const {
    auto* w = window(label);
    if (!w) return err(no_window(label).error());
    return w->isVisible();
}

Result<WindowPlacement> AppImpl::placement(std::string_view label) const {
    auto* w = window(label);
    if (!w) return err(no_window(label).error());
    const QRect f = w->frameGeometry();
    QScreen* s = w->screen();
    // Without a screen, the available area is reported as an empty rectangle.
    const QRect a = s ? s->availableGeometry() : QRect();
    return WindowPlacement{
        {f.x(), f.y(), f.width(), f.height()}, {a.x(), a.y(), a.width(), a.height()}, w->isVisible(), w->isMinimized()};
}

// The label leaves the map at once, so later lookups fail and the label can be reused. The window
// itself is deleted from the event loop after the caller returns, because the call may come from
// the window's own close event. A second call for the same label returns not-found.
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
        // Destroyed is reported only after the widget is gone.
        WindowEvent e{WindowEvent::Kind::Destroyed};
        window_event(l, e);
    });
    return {};
}

Status AppImpl::create(const ConfiguredWindow& configured) {
    // Labels are unique; a second create with the same label fails and changes nothing.
    if (has_window(configured.def.label)) return err("a window labelled " + configured.def.label + " already exists");
    ConfiguredWindow cfg = configured;
    // The fit callback may adjust the definition; it gets the primary screen's available area, or
    // nullopt when there is no primary screen.
    if (cfg.fit) {
        // A window without a place of its own opens on the primary screen.
        std::optional<Rect> available;
        if (QScreen* s = QGuiApplication::primaryScreen()) {
            const QRect a = s->availableGeometry();
            available = Rect{a.x(), a.y(), a.width(), a.height()};
        }
        cfg.fit(cfg.def, available);
    }
    auto* w = new WebWindow(*this, cfg, profile_);
    // The window is registered before its page loads.
    windows_[cfg.def.label] = w;
    w->page()->load_home(app_url(cfg.def.url));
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
    // profile_ is null until the application runs, so windows can only be created at run time.
    if (!profile_) return err("the application is not running");
    ConfiguredWindow cfg{def, true, false};
    return create(cfg);
}

void AppImpl::window_event(const std::string& label, WindowEvent& e) {
    // Listeners run in order on the same event, so a later listener sees a prevented flag set by
    // an earlier one.
    for (auto& l : listeners_) l(*this, label, e);
}

void AppImpl::window_destroyed(const std::string&, WebWindow*) {}

}  // namespace qorvel::fw::detail
