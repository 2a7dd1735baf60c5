#include "Helmstead/LibraryServicePage.h"

#include "EntityModel/ApplicationData.h"
#include "ServiceGUI/HelmsteadWidgetHelper.h"
#include "ServiceGUI/ServiceInstanceOrvixCPP.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QTime>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

namespace LibraryManager {

LibraryServiceClient::LibraryServiceClient(QObject* parent, const std::string& name)
    : ServiceClient(ClientHello::ofThisProcess(QString::fromStdString(name)), parent)
{
    setServerName("LibraryService");
    ServiceMessageFactory::registerMessage("LibraryStatus", 1);
    connect(this, &ServiceClient::messageReceived, this, &LibraryServiceClient::slot_handleMessage);
    connect(this, &ServiceClient::connectionError, this, &LibraryServiceClient::slot_connectionError);
}

void LibraryServiceClient::slot_handleMessage(const ServiceMessage& message)
{
    if (message.getId() == "LibraryStatus") {
        emit receivedLibraryStatus(message.getData());
        return;
    }
    if (RuntimeEnvironment::inDevStudio())
        QMessageBox::information(nullptr, "Unknown Message Type",
                                 "Unknown message type received: " + QString::fromStdString(message.getId()));
}

ServiceClient* LibraryServiceClientConstructor::createClient(const QString& name, QObject* parent)
{
    return new LibraryServiceClient(parent, name.toStdString());
}

void LibraryServiceClient::slot_connectionError(const QString& text)
{
    lastError_ = text.toStdString();
}

} // namespace LibraryManager

LibraryServicePage::LibraryServicePage(QWidget* parent, const std::vector<ServiceGUI::ServiceTypeWidget*>& types)
    : ServiceGUI::ServicePage(parent, types), status_(new QLabel(this))
{
    setObjectName("LibraryServicePage");
    using ServiceGUI::HelmsteadWidgetHelper;
    checkStatus_ = HelmsteadWidgetHelper::createButton(this, tr("Check Status"), {});
    getUpdates_ = HelmsteadWidgetHelper::createButton(this, tr("Get Updates"), {});
    connect(checkStatus_, &QToolButton::clicked, this, &LibraryServicePage::slot_checkLibraryStatus);
    connect(getUpdates_, &QToolButton::clicked, this, &LibraryServicePage::slot_getLibraryUpdates);
    status_->setObjectName("status");
    status_->setWordWrap(true);
    status_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* row = new QHBoxLayout;
    row->addWidget(checkStatus_);
    row->addWidget(getUpdates_);
    row->addStretch(1);
    row->addWidget(getHeaderWidget());
    auto* layout = new QVBoxLayout(getContentWidget());
    layout->addLayout(row);
    layout->addWidget(pageNote());
    layout->addWidget(status_);
    layout->addStretch(1);
}

LibraryServicePage::~LibraryServicePage() = default;

QString LibraryServicePage::notAnswering(const QString& name)
{
    return tr("The library service at %1 does not answer. Start LibraryService there, or correct its address under "
              "Settings.")
        .arg(name);
}

QString LibraryServicePage::statusText() const
{
    return status_->text();
}

void LibraryServicePage::setCurrentInstance(ServiceGUI::ServiceInstanceWidgetBase* instance)
{
    // What the previous service still answers reaches this page no more.
    disconnect(statusConnection_);
    disconnect(watched_);
    ServicePage::setCurrentInstance(instance);
    client_.reset();
    // The previous service's status would read as the new one's until that answers: it goes with the switch.
    status_->clear();
    ServiceGUI::ServiceInstanceAbstract* chosen = getCurrentInstance();
    // The status is shown exactly while a service is chosen.
    status_->setVisible(chosen != nullptr);
    if (!chosen)
        return;
    if (auto* orvix = qobject_cast<ServiceGUI::ServiceInstanceOrvixCPP*>(chosen)) {
        // The server's own client, which connects and reconnects by itself; it is asked once it is connected.
        if (auto* client = qobject_cast<LibraryManager::LibraryServiceClient*>(orvix->client()))
            statusConnection_ = connect(client, &LibraryManager::LibraryServiceClient::receivedLibraryStatus, this,
                                        &LibraryServicePage::slot_updateLibraryStatus);
        // A service that stops, or starts again, is followed: its old status is no longer its own, and a service
        // that comes back is asked afresh.
        const auto follow = [this, orvix](bool connected) {
            if (connected)
                slot_checkLibraryStatus();
            else
                status_->setText(notAnswering(orvix->name()) + tr(" The page connects once it answers."));
        };
        auto connected = std::make_shared<bool>(orvix->isConnected());
        follow(*connected);
        watched_ = connect(orvix, &ServiceGUI::ServiceInstanceAbstract::stateChanged, this, [orvix, connected, follow] {
            if (orvix->isConnected() != *connected)
                follow(*connected = orvix->isConnected());
        });
        return;
    }
    client_ = std::make_unique<LibraryManager::LibraryServiceClient>();
    connect(client_.get(), &LibraryManager::LibraryServiceClient::receivedLibraryStatus, this,
            &LibraryServicePage::slot_updateLibraryStatus);
    if (!client_->connectToServer(chosen->hostName(), chosen->port(), 3000)) {
        status_->setText(notAnswering(chosen->name()));
        client_.reset();
        return;
    }
    slot_checkLibraryStatus();
}

ServiceClient* LibraryServicePage::currentClient() const
{
    if (auto* orvix = qobject_cast<ServiceGUI::ServiceInstanceOrvixCPP*>(getCurrentInstance()))
        return orvix->getClientConnection();
    return client_ && client_->isConnected() ? client_.get() : nullptr;
}

void LibraryServicePage::send(const std::string& request, const QString& asking)
{
    const ServiceGUI::ServiceInstanceAbstract* chosen = getCurrentInstance();
    if (!chosen)
        return;
    ServiceClient* client = currentClient();
    if (!client) {
        status_->setText(notAnswering(chosen->name()));
        return;
    }
    // The request shows at once: an answer the same as the last one would otherwise look like nothing at all.
    status_->setText(asking.arg(chosen->name()));
    client->sendMessage(ServiceMessage(request, 0));
}

void LibraryServicePage::slot_checkLibraryStatus()
{
    send("GetLibraryStatus", tr("Asking the library service at %1 for its status..."));
}

void LibraryServicePage::slot_getLibraryUpdates()
{
    send("GetLibraryUpdates", tr("Asking the library service at %1 for the store's updates..."));
}

void LibraryServicePage::slot_updateLibraryStatus(const QString& status)
{
    // The service's text unchanged, under the time it came: the same answer twice must not look like no answer.
    status_->setText(tr("As of %1").arg(QTime::currentTime().toString("HH:mm:ss")) + '\n' + status);
}
