#include "ServiceGUI/ServiceActions.h"

#include "ServiceGUI/ServiceInstanceOrvixCPP.h"
#include "ServiceLayer/ServiceClient.h"
#include "ServiceLayer/ServiceMessage.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextCursor>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

namespace ServiceGUI {

ServiceActionsOrvixCPP::ServiceActionsOrvixCPP(QWidget* parent, ServiceInstanceOrvixCPP* instance)
    : QObject(parent), parent_(parent), instance_(instance), logTimeout_(new QTimer(this))
{
    auto* viewLog = new QAction(tr("View Log"), this);
    viewLog->setObjectName("View Log");
    connect(viewLog, &QAction::triggered, this, &ServiceActionsOrvixCPP::slot_viewLog);
    registerAction("View Log", viewLog);
    logTimeout_->setSingleShot(true);
    logTimeout_->setInterval(logAnswerTimeoutMs);
    connect(logTimeout_, &QTimer::timeout, this, [this] {
        endLogRequest();
        showLog(tr("The server sent no log within %1 s.").arg(logAnswerTimeoutMs / 1000));
    });
}

void ServiceActionsOrvixCPP::registerAction(const QString& name, QAction* action)
{
    actions_.insert(name, action);
}

void ServiceActionsOrvixCPP::registerWidget(const QString& name, QWidget* widget)
{
    widgets_.insert(name, widget);
}

void ServiceActionsOrvixCPP::registerMenu(const QString& name, QMenu* menu)
{
    menus_.insert(name, menu);
}

void ServiceActionsOrvixCPP::showLog(const QString& text)
{
    if (!logDialog_) {
        logDialog_ = new QDialog(parent_);
        logDialog_->setObjectName("ServerLogDialog");
        logDialog_->resize(720, 480);
        logText_ = new QPlainTextEdit(logDialog_);
        logText_->setReadOnly(true);
        logText_->setLineWrapMode(QPlainTextEdit::NoWrap);
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, logDialog_);
        connect(buttons, &QDialogButtonBox::rejected, logDialog_.data(), &QDialog::hide);
        auto* layout = new QVBoxLayout(logDialog_);
        layout->addWidget(logText_);
        layout->addWidget(buttons);
    }
    logDialog_->setWindowTitle(instance_ ? tr("Log of %1").arg(instance_->name()) : tr("Server Log"));
    logText_->setPlainText(text);
    // The newest lines, at the end, are those a reader looks for.
    logText_->moveCursor(QTextCursor::End);
    logText_->ensureCursorVisible();
    logDialog_->show();
    logDialog_->raise();
}

void ServiceActionsOrvixCPP::endLogRequest()
{
    disconnect(logAnswer_);
    disconnect(logLost_);
    logTimeout_->stop();
}

void ServiceActionsOrvixCPP::slot_viewLog()
{
    endLogRequest();
    ServiceClient* client = instance_ ? instance_->getClientConnection() : nullptr;
    if (!client) {
        showLog(tr("The server is not connected: its log cannot be read."));
        return;
    }
    showLog(tr("Asking the server for its log..."));
    logAnswer_ = connect(client, &ServiceClient::messageReceived, this, [this](const ServiceMessage& message) {
        // A server gives its log to its own account and its administrators; anyone else is told why not.
        const bool refused =
            message.getId() == "Error:" && message.getData().startsWith("Refused: \"GetServerLog\"");
        if (refused) {
            endLogRequest();
            showLog(message.getData());
            return;
        }
        if (message.getId() != "ServerLog")
            return;
        endLogRequest();
        const QString log = message.getData();
        showLog(log.isEmpty() ? tr("The server's log is empty.") : log);
    });
    logLost_ = connect(client, &ServiceClient::disconnected, this, [this] {
        endLogRequest();
        showLog(tr("The server went away before it sent its log."));
    });
    logTimeout_->start();
    client->sendMessage(ServiceMessage("GetServerLog", ServiceMessageFormat::Text));
}

} // namespace ServiceGUI
