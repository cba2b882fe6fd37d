#pragma once
// Qt-side pieces of the framework; not part of its public interface.
#include <QCloseEvent>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWebEnginePage>
#include <QWebEngineUrlSchemeHandler>
#include <QWebEngineView>
#include <QWidget>

#include <functional>
#include <string>

#include "qorvel/core/page_listeners.h"
#include "qorvel/framework/qt/framework.h"

namespace qorvel::fw::detail {

class AppImpl;

// The object a page reaches through the web channel; one per window.
class Bridge : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString label READ label CONSTANT)
public:
    Bridge(AppImpl& app, QString label, QObject* parent);
    QString label() const { return label_; }

    void listen(const std::string& event, int handler) { listeners_.listen(event, handler); }
    void unlisten(const std::string& event, int handler) { listeners_.unlisten(event, handler); }
    // Delivers the event to every handler the page registered for it.
    void deliver(const std::string& event, const QString& payload_json);

public Q_SLOTS:
    void invoke(int id, const QString& name, const QString& body, bool raw);
    // The page's document language (its lang attribute), whenever it changes.
    void setLanguage(const QString& lang) { Q_EMIT languageReported(lang); }
    // A new document's bridge, before its first call: the listeners of the
    // document before and the replies still owed to it (a command answering
    // later) are dropped, never taken for the new document's handlers and
    // calls of the same number.
    void documentStarted() { listeners_.new_document(); }

public:
    quint64 document() const { return listeners_.document(); }

Q_SIGNALS:
    void languageReported(const QString& lang);
    void replied(int id, bool ok, const QString& json);
    // A large reply: the page reads its JSON text from url (once).
    void repliedBody(int id, bool ok, const QString& url);
    void delivered(const QString& name, int handler, const QString& json);

private:
    AppImpl& app_;
    QString label_;
    PageListeners listeners_;
};

class Page : public QWebEnginePage {
    Q_OBJECT
public:
    Page(AppImpl& app, QWebEngineProfile* profile, QObject* parent);
    void set_language(const QString& lang) { language_ = lang; }
    // The page the window shows; the main frame never rests anywhere else.
    void load_home(const QUrl& home);

protected:
    // The page's alert and confirm boxes: the product name as the title,
    // buttons in the page's language, Cancel as a confirm's default.
    void javaScriptAlert(const QUrl& origin, const QString& msg) override;
    bool javaScriptConfirm(const QUrl& origin, const QString& msg) override;
    // The file chooser of a file field: in the user's pictures folder (else home), not the
    // program's working folder, offering the types the field accepts.
    QStringList chooseFiles(FileSelectionMode mode, const QStringList& old_files,
                            const QStringList& accepted_types) override;
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool is_main_frame) override;
    QWebEnginePage* createWindow(WebWindowType type) override;
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int line,
                                  const QString& source) override;

private:
    AppImpl& app_;
    QString language_;
    QUrl home_;
};

class WebView : public QWebEngineView {
    Q_OBJECT
public:
    using QWebEngineView::QWebEngineView;

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
};

class WebWindow : public QWidget {
    Q_OBJECT
public:
    WebWindow(AppImpl& app, const ConfiguredWindow& cfg, QWebEngineProfile* profile);
    const std::string& label() const { return label_; }
    Bridge* bridge() const { return bridge_; }
    WebView* view() const { return view_; }
    Page* page() const { return page_; }

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    AppImpl& app_;
    std::string label_;
    WebView* view_;
    Page* page_;
    Bridge* bridge_;
};

class SchemeHandler : public QWebEngineUrlSchemeHandler {
    Q_OBJECT
public:
    SchemeHandler(AppImpl& app, QObject* parent) : QWebEngineUrlSchemeHandler(parent), app_(app) {}
    void requestStarted(QWebEngineUrlRequestJob* job) override;

private:
    AppImpl& app_;
};

}  // namespace qorvel::fw::detail
