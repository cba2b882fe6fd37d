// Qt's own messages routed into the program's log.
#include <QLoggingCategory>

#include <atomic>
#include <cstdlib>

#include "qorvel/core/log.h"
#include "qorvel/framework/qt/framework.h"

namespace qorvel::fw {

namespace {

log::Level level_of(QtMsgType t) {
    switch (t) {
        case QtDebugMsg:
            return log::Level::Debug;
        case QtInfoMsg:
            return log::Level::Info;
        case QtWarningMsg:
            return log::Level::Warn;
        default:
            return log::Level::Error;
    }
}

std::string qt_target(const char* category) {
    if (!category || std::string_view(category) == "default") return "qt";
    return category;
}

std::atomic<bool> g_fatal_fails_build{false};

// The message's lines and blank runs joined by single spaces.
std::string one_line(const QString& msg) { return msg.simplified().toStdString(); }

void qt_message(QtMsgType type, const QMessageLogContext& ctx, const QString& msg) {
    std::string target = qt_target(ctx.category);
    log::emit(level_of(type), target, msg.toStdString());
    if (type != QtFatalMsg) return;
    if (g_fatal_fails_build.load()) fatal_exit(std::string(kRunFailed) + one_line(msg));
    std::abort();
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

}  // namespace

void set_fatal_messages_fail_build(bool on) { g_fatal_fails_build.store(on); }

void install_qt_log_bridge() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    qInstallMessageHandler(qt_message);
    g_previous_filter = QLoggingCategory::installFilter(qt_category_filter);
}

}  // namespace qorvel::fw
