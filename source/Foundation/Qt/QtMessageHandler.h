#pragma once

#include <QtGlobal>

/// For `qInstallMessageHandler`: writes Qt's own messages to standard error behind a prefix that names their type, and
/// drops the harmless warnings that Qt gives without a display.
void qtMessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message);
