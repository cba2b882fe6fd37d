// What a page may do: permissions, navigation, pop-ups, console, context menu.
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QMimeDatabase>
#include <QStandardPaths>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QWebEngineFullScreenRequest>
#include <QWebEngineNewWindowRequest>

#include "app_impl.h"
#include "qorvel/core/limits.h"
#include "qorvel/core/log.h"

namespace qorvel::fw::detail {

namespace {
// Names the log target for this file's framework messages, kept apart from the "js" target that
// page console output uses.
constexpr char kTarget[] = "qorvel::framework";
// Only http and https count, so mailto:, file: or custom-scheme links are never passed to the
// system browser by the handlers below.
bool is_web_link(const QUrl& url) { return url.scheme() == "http" || url.scheme() == "https"; }
}  // namespace

// Four signal handlers decide what the page may do: device permissions, element fullscreen,
// leaving the app, and pop-ups. Each one first asks is_local, so foreign origins get the narrowest
// answer.
Page::Page(AppImpl& app, QWebEngineProfile* profile, QObject* parent) : QWebEnginePage(profile, parent), app_(app) {
    connect(this, &QWebEnginePage::featurePermissionRequested, this, [this](const QUrl& origin, Feature feature) {
        // Every origin outside the app falls through to the denial set below, whatever feature it
        // asks for.
        const bool own = app_.is_local(origin);
        PermissionPolicy policy = PermissionDeniedByUser;
        if (own) {
            switch (feature) {
                case MediaAudioCapture:
                case MediaVideoCapture:
                case MediaAudioVideoCapture:
                // Camera, microphone and notifications are granted to the app's own pages without
                // asking the user.
                case Notifications:
                    policy = PermissionGrantedByUser;
                    break;
                case DesktopVideoCapture:
                case DesktopAudioVideoCapture: {
                    // The engine waits for the answer; the page and its bridge do not.
                    const auto& prompt = app_.context().config.screen_share_prompt;
                    // The QPointer turns null if the page is destroyed before the user answers, so
                    // a late answer is dropped and never reaches a deleted page.
                    app_.ask(prompt.title, prompt.question, [page = QPointer<Page>(this), origin, feature](bool yes) {
                        if (page)
                            page->setFeaturePermission(origin, feature,
                                                       yes ? PermissionGrantedByUser : PermissionDeniedByUser);
                    });
                    // Returning here skips the immediate answer at the end, so the request stays
                    // pending until the prompt's callback settles it.
                    return;
                }
                // Any other feature, even from the app's own origin, stays denied.
                default:
                    break;
            }
        }
        setFeaturePermission(origin, feature, policy);
    });
    // Element fullscreen (the call's stage): the app's own pages may take the whole window's screen.
    connect(this, &QWebEnginePage::fullScreenRequested, this, [this](QWebEngineFullScreenRequest request) {
        if (!app_.is_local(request.origin())) {
            request.reject();
            return;
        }
        request.accept();
        // The page's parent is its WebView, and window() climbs to the top-level window. Only the
        // fullscreen bit is toggled, so a window that was maximized before entering fullscreen is
        // maximized again on leaving it.
        if (auto* view = qobject_cast<QWidget*>(this->parent())) {
            QWidget* top = view->window();
            const Qt::WindowStates state = top->windowState();
            top->setWindowState(request.toggleOn() ? state | Qt::WindowFullScreen : state & ~Qt::WindowFullScreen);
        }
    });
    // A navigation that bypasses acceptNavigationRequest (about:blank, for
    // one) still leaves the app: the main frame goes back to its page.
    connect(this, &QWebEnginePage::urlChanged, this, [this](const QUrl& url) {
        // An empty home_ means load_home was never called, so there is nowhere to go back to.
        // Local URLs need no action.
        if (home_.isEmpty() || url.isEmpty() || app_.is_local(url)) return;
        log::emit(log::Level::Warn, kTarget, "the page left the app; loading it again",
                  {{"url", limits::shorten(url.toString().toStdString())}});
        // The zero-delay timer runs load from the event loop rather than inside the urlChanged
        // emission.
        QTimer::singleShot(0, this, [this] { load(home_); });
    });
    // window.open(): an http/https link goes to the system browser, anything
    // else is refused. The request is never opened, so no page stays behind.
    connect(this, &QWebEnginePage::newWindowRequested, this, [this](QWebEngineNewWindowRequest& request) {
        const QUrl url = request.requestedUrl();
        // A user-initiated pop-up skips open_external's one-second limit. Whether it opens or is
        // refused, the request itself is never accepted.
        if (!is_web_link(url) || !app_.open_external(url, request.isUserInitiated()))
            log::emit(log::Level::Debug, kTarget, "pop-up refused",
                      {{"url", limits::shorten(url.toString().toStdString())}});
    });
}

// home_ is set before loading so that the urlChanged guard already knows where to return.
void Page::load_home(const QUrl& home) {
    home_ = home;
    load(home);
}

bool Page::acceptNavigationRequest(const QUrl& url, NavigationType type, bool is_main_frame) {
    if (!is_main_frame) return true;  // frames are governed by the page's frame-src policy
    if (app_.is_local(url)) return true;
    // Script navigations arrive as link clicks too, so without a gesture to
    // tell them apart the browser opens at most once a second.
    if (is_web_link(url) && type == NavigationTypeLinkClicked) (void)app_.open_external(url, false);
    log::emit(log::Level::Debug, kTarget, "navigation refused",
              {{"url", limits::shorten(url.toString().toStdString())}});
    return false;
}

// Without a gesture, an open within one second of the previous one is refused. For example, script
// opens at 0 s, 0.4 s and 1.2 s: the second is refused and the third opens. Every open that goes
// through, gestured or not, restarts the one-second window, and the very first call always opens.
bool AppImpl::open_external(const QUrl& url, bool user_gesture) {
    const auto now = std::chrono::steady_clock::now();
    if (!user_gesture && last_external_open_ && now - *last_external_open_ < std::chrono::seconds(1)) return false;
    last_external_open_ = now;
    QDesktopServices::openUrl(url);
    return true;
}

// No page is created for a pop-up; newWindowRequested decides what it opens.
QWebEnginePage* Page::createWindow(WebWindowType) { return nullptr; }

namespace {
// The program's own dialog texts, and their direction, in the page's language.
struct DialogTexts {
    const char* ok;
    const char* cancel;
    const char* accepted_files;
    bool right_to_left;
};
// Any language tag that starts with "ar", such as "ar-EG", gets the Arabic texts and right-to-left
// layout. Every other tag gets English.
DialogTexts dialog_texts(const QString& lang) {
    if (lang.startsWith(QLatin1String("ar"))) return {"موافق", "إلغاء", "الملفات المقبولة", true};
    return {"OK", "Cancel", "Accepted files", false};
}
}  // namespace

// Alerts offer a single accept button. exec() blocks until the user dismisses the box.
void Page::javaScriptAlert(const QUrl&, const QString& msg) {
    QMessageBox box(QMessageBox::Information, QString::fromStdString(app_.context().config.product_name), msg,
                    QMessageBox::NoButton, qobject_cast<QWidget*>(parent()));
    const DialogTexts texts = dialog_texts(language_);
    if (texts.right_to_left) box.setLayoutDirection(Qt::RightToLeft);
    box.setDefaultButton(box.addButton(QString::fromUtf8(texts.ok), QMessageBox::AcceptRole));
    box.exec();
}

// Returns true only when the OK button was clicked. Cancel, Escape or closing the box all give
// false.
bool Page::javaScriptConfirm(const QUrl&, const QString& msg) {
    const DialogTexts texts = dialog_texts(language_);
    QMessageBox box(QMessageBox::Question, QString::fromStdString(app_.context().config.product_name), msg,
                    QMessageBox::NoButton, qobject_cast<QWidget*>(parent()));
    if (texts.right_to_left) box.setLayoutDirection(Qt::RightToLeft);
    QPushButton* ok = box.addButton(QString::fromUtf8(texts.ok), QMessageBox::AcceptRole);
    QPushButton* cancel = box.addButton(QString::fromUtf8(texts.cancel), QMessageBox::RejectRole);
    // The page's questions are about destructive steps: Enter must not confirm.
    box.setDefaultButton(cancel);
    // Escape maps to Cancel too, so dismissing the box can never count as a confirmation.
    box.setEscapeButton(cancel);
    box.exec();
    return box.clickedButton() == ok;
}

namespace {
// Where a file chooser opens: the pictures folder, else home.
QString file_chooser_folder() {
    // writableLocation can return an empty string, and the folder may not exist yet; either case
    // falls back to the home folder.
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    if (!pictures.isEmpty() && QDir(pictures).exists()) return pictures;
    return QDir::homePath();
}

// A field's accepted types (".png", "image/*", "image/png") as one filter of file patterns.
QString accepted_filter(const QStringList& accepted, const QString& lang) {
    QMimeDatabase mimes;
    QStringList globs;
    const auto add = [&globs](const QStringList& more) {
        for (const QString& g : more)
            if (!globs.contains(g)) globs.append(g);
    };
    for (const QString& raw : accepted) {
        const QString type = raw.trimmed().toLower();
        if (type.startsWith(QLatin1Char('.'))) {
            add({QLatin1Char('*') + type});
        } else if (type.endsWith(QLatin1String("/*"))) {
            const QString group = type.left(type.size() - 1);
            for (const QMimeType& m : mimes.allMimeTypes())
                if (m.name().startsWith(group)) add(m.globPatterns());
        } else if (const QMimeType m = mimes.mimeTypeForName(type); m.isValid()) {
            add(m.globPatterns());
        }
    }
    // When nothing matched, the empty filter leaves the dialog without any filter at all.
    if (globs.isEmpty()) return {};
    return QString::fromUtf8(dialog_texts(lang).accepted_files) + QStringLiteral(" (") + globs.join(QLatin1Char(' ')) +
           QLatin1Char(')');
}
}  // namespace

// The dialog starts at the field's previous first file if it has one, else at the default folder.
// The filter's label follows the page's reported language.
QStringList Page::chooseFiles(FileSelectionMode mode, const QStringList& old_files, const QStringList& accepted_types) {
    auto* parent = qobject_cast<QWidget*>(this->parent());
    const QString start =
        !old_files.isEmpty() && !old_files.first().isEmpty() ? old_files.first() : file_chooser_folder();
    const QString filter = accepted_filter(accepted_types, language_);
    // A cancelled single-path dialog returns an empty string; this lambda turns that into an empty
    // list rather than a list holding one empty path.
    const auto one = [](const QString& path) { return path.isEmpty() ? QStringList{} : QStringList{path}; };
    switch (mode) {
        case FileSelectOpenMultiple:
            return QFileDialog::getOpenFileNames(parent, QString(), start, filter);
        case FileSelectUploadFolder:
            return one(QFileDialog::getExistingDirectory(parent, QString(), start));
        case FileSelectSave:
            return one(QFileDialog::getSaveFileName(parent, QString(), start, filter));
        case FileSelectOpen:
        // Plain open and any unlisted mode both pick a single existing file.
        default:
            return one(QFileDialog::getOpenFileName(parent, QString(), start, filter));
    }
}

void Page::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int line,
                                    const QString& source) {
    // Errors and warnings keep their level; every other console level is logged as Info.
    log::Level l = level == ErrorMessageLevel     ? log::Level::Error
                   : level == WarningMessageLevel ? log::Level::Warn
                                                  : log::Level::Info;
    // The level check comes first, so disabled messages cost no string conversion.
    if (!log::enabled(l, "js")) return;
    log::emit(l, "js", message.toStdString(), {{"source", source.toStdString()}, {"line", line}});
}

void WebView::contextMenuEvent(QContextMenuEvent* event) {
    // The inspect and view-source entries are removed, so no path to the developer tools or page
    // source is left.
    QMenu* menu = createStandardContextMenu();
    if (QAction* inspect = page()->action(QWebEnginePage::InspectElement)) menu->removeAction(inspect);
    if (QAction* source = page()->action(QWebEnginePage::ViewSource)) menu->removeAction(source);
    // If the removals left the menu empty, nothing is shown and the menu is freed at once.
    if (menu->isEmpty()) {
        delete menu;
        return;
    }
    // A shown menu deletes itself when closed, since no one else keeps the pointer.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

}  // namespace qorvel::fw::detail
