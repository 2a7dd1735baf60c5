#include "Foundation/Qt/QtMessageHandler.h"

#include <QString>

#include <algorithm>
#include <iostream>

namespace {

// The last is what this platform's Qt says of every program started without a login session, as a service or a test
// is: as harmless as the rest.
constexpr const char* harmlessWarnings[] = {"libpng warning",
                                            "Socket notifiers cannot be enabled or disabled from another thread",
                                            "Failed to finding matching FBConfig",
                                            "Unable to set geometry",
                                            "AA_ShareOpenGLContexts",
                                            "QMutex: destroying locked mutex",
                                            "Could not remove our own lock file",
                                            "XDG_RUNTIME_DIR not set"};

const char* prefixOf(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg: return "Qt-Debug : ";
    case QtWarningMsg: return "Qt-Warning : ";
    case QtCriticalMsg: return "Qt-Critical : ";
    case QtFatalMsg: return "Qt-Fatal : ";
    case QtInfoMsg: return "Qt-Info : ";
    }
    return "Qt-Unknown : ";
}

} // namespace

void qtMessageHandler(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    const auto inMessage = [&](const char* text) { return message.contains(QLatin1String(text)); };
    if (type != QtWarningMsg || std::ranges::none_of(harmlessWarnings, inMessage))
        std::cerr << prefixOf(type) << message.toStdString() << std::endl;
}
