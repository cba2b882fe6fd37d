// What a page may do: permissions, navigation, pop-ups, console, context menu.
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>

#include "app_impl.h"
#include "qorvel/core/log.h"

namespace qorvel::fw::detail {

namespace {
constexpr char kTarget[] = "qorvel::framework";
}  // namespace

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
                    const auto& prompt = app_.context().config.screen_share_prompt;
                    auto answer = QMessageBox::question(qobject_cast<QWidget*>(this->parent()),
                                                        QString::fromStdString(prompt.title),
                                                        QString::fromStdString(prompt.question));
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

namespace {
struct DialogTexts {
    const char* ok;
    const char* cancel;
};
DialogTexts dialog_texts(const QString& lang) {
    if (lang.startsWith(QLatin1String("ar"))) return {"موافق", "إلغاء"};
    return {"OK", "Cancel"};
}
}  // namespace

void Page::javaScriptAlert(const QUrl&, const QString& msg) {
    QMessageBox box(QMessageBox::Information, QString::fromStdString(app_.context().config.product_name), msg,
                    QMessageBox::NoButton, qobject_cast<QWidget*>(parent()));
    if (language_.startsWith(QLatin1String("ar"))) box.setLayoutDirection(Qt::RightToLeft);
    box.setDefaultButton(box.addButton(QString::fromUtf8(dialog_texts(language_).ok), QMessageBox::AcceptRole));
    box.exec();
}

bool Page::javaScriptConfirm(const QUrl&, const QString& msg) {
    const DialogTexts texts = dialog_texts(language_);
    QMessageBox box(QMessageBox::Question, QString::fromStdString(app_.context().config.product_name), msg,
                    QMessageBox::NoButton, qobject_cast<QWidget*>(parent()));
    if (language_.startsWith(QLatin1String("ar"))) box.setLayoutDirection(Qt::RightToLeft);
    QPushButton* ok = box.addButton(QString::fromUtf8(texts.ok), QMessageBox::AcceptRole);
    QPushButton* cancel = box.addButton(QString::fromUtf8(texts.cancel), QMessageBox::RejectRole);
    // The page's questions are about destructive steps: Enter must not confirm.
    box.setDefaultButton(cancel);
    box.setEscapeButton(cancel);
    box.exec();
    return box.clickedButton() == ok;
}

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

}  // namespace qorvel::fw::detail
