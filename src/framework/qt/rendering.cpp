// Software rendering: Qt Quick (behind the web views) draws with its software
// renderer, no GLX context is made (so no OpenGL driver is loaded into the
// process), and the engine runs without its GPU process. Settings the user
// made through Qt's own variables stay.
#include <QByteArray>
#include <QtGlobal>

#include "qorvel/framework/qt/framework.h"

namespace qorvel::fw {

void use_software_rendering() {
    if (!qEnvironmentVariableIsSet("QT_QUICK_BACKEND")) qputenv("QT_QUICK_BACKEND", "software");
    if (!qEnvironmentVariableIsSet("QT_XCB_GL_INTEGRATION")) qputenv("QT_XCB_GL_INTEGRATION", "none");
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    if (!flags.contains("--disable-gpu")) qputenv("QTWEBENGINE_CHROMIUM_FLAGS", (flags + " --disable-gpu").trimmed());
}

}  // namespace qorvel::fw
