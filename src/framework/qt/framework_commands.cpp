// What the bridge and the framework's own commands read of Qt: the windows
// by label, the screens, the pointer, the palette and the standard folders.
#include <QCursor>
#include <QGuiApplication>
#include <QPalette>
#include <QScreen>
#include <QStandardPaths>
#include <QStringView>
#include <QWindow>

#include "app_impl.h"

namespace qorvel::fw::detail {

namespace {

// No screen gives no monitor. geometry() is in Qt's device-independent pixels, so the size is the
// logical size, and devicePixelRatio carries the scale alongside it.
std::optional<Monitor> monitor_of(const QScreen* s) {
    if (!s) return std::nullopt;
    const QRect g = s->geometry();
    return Monitor{s->name().toStdString(), {g.x(), g.y()}, {g.width(), g.height()}, s->devicePixelRatio()};
}

// Reinterprets the char16_t units as QChar without copying; both are 16-bit UTF-16 units. The view
// lives only as long as text.
QStringView view(std::u16string_view text) {
    return QStringView(reinterpret_cast<const QChar*>(text.data()), qsizetype(text.size()));
}

}  // namespace

// True only while the page's current URL passes the app's is_local test.
bool QtWindow::shows_app_page() const { return app_->is_local(w_->page()->url()); }
double QtWindow::scale_factor() const { return w_->devicePixelRatioF(); }
bool QtWindow::maximized() const { return w_->isMaximized(); }
bool QtWindow::minimized() const { return w_->isMinimized(); }
bool QtWindow::fullscreen() const { return w_->isFullScreen(); }
bool QtWindow::focused() const { return w_->isActiveWindow(); }
bool QtWindow::decorated() const { return !(w_->windowFlags() & Qt::FramelessWindowHint); }
// A window counts as fixed only when its minimum and maximum sizes are equal. For example, a
// minimum and maximum of 800x600 both give false; a maximum larger than the minimum gives true.
bool QtWindow::resizable() const { return w_->minimumSize() != w_->maximumSize(); }
bool QtWindow::visible() const { return w_->isVisible(); }
bool QtWindow::enabled() const { return w_->isEnabled(); }

// Reads the native window's flags when one exists, and falls back to the widget's own flags before
// the native window has been created.
bool QtWindow::always_on_top() const {
    QWindow* h = w_->windowHandle();
    return static_cast<bool>((h ? h->flags() : w_->windowFlags()) & Qt::WindowStaysOnTopHint);
}

std::string QtWindow::title() const { return w_->windowTitle().toStdString(); }
Size QtWindow::inner_size() const { return {w_->width(), w_->height()}; }

// The outer size and position use frameGeometry, which includes the system frame; the inner ones
// use geometry and width/height, which leave it out.
Size QtWindow::outer_size() const {
    const QSize s = w_->frameGeometry().size();
    return {s.width(), s.height()};
}

Point QtWindow::inner_position() const {
    const QPoint p = w_->geometry().topLeft();
    return {p.x(), p.y()};
}

Point QtWindow::outer_position() const {
    const QPoint p = w_->frameGeometry().topLeft();
    return {p.x(), p.y()};
}

std::optional<Monitor> QtWindow::monitor() const { return monitor_of(w_->screen()); }
void QtWindow::request_close() { w_->close(); }  // a close request, like the system's

// Returns false when there is no native window yet, or when the platform will not start a system
// move.
bool QtWindow::start_dragging() {
    QWindow* h = w_->windowHandle();
    return h && h->startSystemMove();
}

// Listening, unlistening and delivery all go through the window's bridge, which holds the page's
// handler registrations.
void QtWindow::listen(const std::string& event, int handler) { w_->bridge()->listen(event, handler); }
void QtWindow::unlisten(const std::string& event, int handler) { w_->bridge()->unlisten(event, handler); }

void QtWindow::deliver(const std::string& event, const std::string& payload_json) {
    w_->bridge()->deliver(event, QString::fromStdString(payload_json));
}

AppHandle& QtHost::app() { return app_; }
const acl::CommandAcl& QtHost::acl() const { return app_.context().acl; }
bool QtHost::handle(CommandCall& call) { return app_.handle(call); }

AppFacts QtHost::facts() const {
    const Config& c = app_.context().config;
    // qVersion() is the Qt version in use at run time, so the framework fact reads "qt-" followed
    // by that version.
    return {c.product_name, c.version, c.identifier, std::string("qt-") + qVersion()};
}

std::string QtHost::utf8(std::u16string_view text) const { return view(text).toUtf8().toStdString(); }

// toLatin1 narrows each UTF-16 unit to one byte before decoding. The decoded bytes come back as a
// std::string, which may hold zero bytes.
std::string QtHost::base64_bytes(std::u16string_view text) const {
    return QByteArray::fromBase64(view(text).toLatin1()).toStdString();
}

std::vector<std::string> QtHost::window_labels() const { return app_.window_labels(); }

// Wrappers are cached per label in a std::map, so the returned pointer stays valid across calls;
// nothing is ever erased from the map. Each call rebuilds the entry so it points at whichever
// WebWindow carries the label now. An unknown label returns null and leaves the cache as it was.
HostWindow* QtHost::window(std::string_view label) {
    WebWindow* w = app_.window(label);
    if (!w) return nullptr;
    auto it = windows_.find(label);
    if (it == windows_.end())
        it = windows_.emplace(std::string(label), QtWindow(app_, w)).first;
    else
        it->second = QtWindow(app_, w);
    return &it->second;
}

std::optional<Monitor> QtHost::primary_monitor() const { return monitor_of(QGuiApplication::primaryScreen()); }

std::vector<Monitor> QtHost::monitors() const {
    std::vector<Monitor> out;
    // Dereferences monitor_of's result, which is empty only for a null screen.
    for (QScreen* s : QGuiApplication::screens()) out.push_back(*monitor_of(s));
    return out;
}

std::optional<Monitor> QtHost::monitor_at(Point at) const {
    // screenAt gives null when no screen covers the point, and that yields no monitor.
    return monitor_of(QGuiApplication::screenAt(QPoint(at.x, at.y)));
}

Point QtHost::cursor() const {
    const QPoint p = QCursor::pos();
    return {p.x(), p.y()};
}

// Uses the lightness of the window background on Qt's 0–255 scale. For example, 40 counts as dark
// and 200 as light; the cut-off is below 128.
bool QtHost::dark_theme() const { return QGuiApplication::palette().color(QPalette::Window).lightness() < 128; }

// A linear search of a fixed table. A Folder missing from the table yields an empty string, and
// writableLocation may itself return an empty path.
std::string QtHost::folder(Folder f) const {
    static const std::pair<Folder, QStandardPaths::StandardLocation> kLocations[] = {
        {Folder::music, QStandardPaths::MusicLocation},
        {Folder::cache, QStandardPaths::CacheLocation},
        {Folder::config, QStandardPaths::ConfigLocation},
        {Folder::data, QStandardPaths::GenericDataLocation},
        {Folder::documents, QStandardPaths::DocumentsLocation},
        {Folder::downloads, QStandardPaths::DownloadLocation},
        {Folder::pictures, QStandardPaths::PicturesLocation},
        {Folder::public_share, QStandardPaths::PublicShareLocation},
        {Folder::videos, QStandardPaths::MoviesLocation},
        {Folder::temp, QStandardPaths::TempLocation},
        {Folder::app_data, QStandardPaths::AppDataLocation},
        {Folder::app_local_data, QStandardPaths::AppLocalDataLocation},
        {Folder::home, QStandardPaths::HomeLocation},
        {Folder::desktop, QStandardPaths::DesktopLocation},
        {Folder::fonts, QStandardPaths::FontsLocation},
        {Folder::runtime, QStandardPaths::RuntimeLocation},
        {Folder::applications, QStandardPaths::ApplicationsLocation},
    };
    for (const auto& [folder, location] : kLocations)
        if (folder == f) return QStandardPaths::writableLocation(location).toStdString();
    return {};
}

}  // namespace qorvel::fw::detail
