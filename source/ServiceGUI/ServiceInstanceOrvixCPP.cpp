#include "ServiceGUI/ServiceInstanceOrvixCPP.h"

#include "Foundation/FileSystem/OwnFiles.h"
#include "Foundation/Qt/OwnSettings.h"
#include "ServiceGUI/ServiceActions.h"
#include "ServiceGUI/ServiceClientFactory.h"
#include "ServiceGUI/ServiceTypeWidget.h"
#include "ServiceLayer/ServiceClient.h"
#include "ServiceLayer/ServiceSettings.h"

#include <QDir>
#include <QFileInfo>
#include <QHostAddress>
#include <QSettings>
#include <QTimer>

namespace ServiceGUI {

namespace {

constexpr int connectTimeoutMs = 1500;

} // namespace

ServiceInstanceOrvixCPP::ServiceInstanceOrvixCPP(ServiceTypeWidget* type, const Address& address,
                                                 ServiceClientConstructorAbstract& constructor)
    : ServiceInstanceAbstract(type, address), constructor_(constructor),
      client_(constructor.createClient("Helmstead", this)), reconnect_(new QTimer(this))
{
    connect(client_, &ServiceClient::disconnected, this, [this] {
        // What a page said of the server while connected ("Logged in") is not true of one that is gone: the rows
        // say "Not connected" until a page says more.
        setStatusText({});
        emit stateChanged();
        reconnect_->start(reconnectIntervalMs);
    });
    connect(reconnect_, &QTimer::timeout, this, &ServiceInstanceOrvixCPP::slot_connect);
    connect(this, &ServiceInstanceAbstract::stateChanged, this, [this] {
        if (actions_)
            actions_->refreshActionStates();
    });
    reconnect_->setSingleShot(false);
    reconnect_->start(reconnectIntervalMs);
    QTimer::singleShot(0, this, &ServiceInstanceOrvixCPP::slot_connect);
}

ServiceInstanceOrvixCPP::~ServiceInstanceOrvixCPP()
{
    delete actions_.data();
}

bool ServiceInstanceOrvixCPP::isConnected() const
{
    return client_ && client_->isConnected();
}

ServiceClient* ServiceInstanceOrvixCPP::getClientConnection() const
{
    return isConnected() ? client_ : nullptr;
}

void ServiceInstanceOrvixCPP::slot_connect()
{
    if (connecting_ || isConnected())
        return;
    connecting_ = true;
    const bool connected = client_->connectToServer(hostName(), port(), connectTimeoutMs);
    connecting_ = false;
    if (connected)
        reconnect_->stop();
    emit stateChanged();
}

void ServiceInstanceOrvixCPP::addressChanged()
{
    if (client_ && client_->isConnected())
        client_->disconnectFromServer();
    reconnect_->start(reconnectIntervalMs);
}

ServiceActionsOrvixCPP* ServiceInstanceOrvixCPP::getActions(QWidget* parent)
{
    if (!actions_) {
        actions_ = constructor_.createActions(parent, this);
        if (actions_)
            actions_->attachServiceClient(client_);
    }
    return actions_;
}

bool ServiceInstanceOrvixCPP::isLocal() const
{
    const QString host = hostName().trimmed();
    if (host.compare("localhost", Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && PeerAddress::isLocal(address);
}

QString ServiceInstanceOrvixCPP::downloadFolderKey() const
{
    return "Services/" + parent()->name(true) + '/' + hostName() + '_' + QString::number(port()) +
           "/ModelStoreDownloadFolder";
}

std::optional<QString> ServiceInstanceOrvixCPP::getModelStoreDownloadDirectory() const
{
    // A folder that another account named would receive this user's downloads.
    const QString settings =
        isLocal() ? ServiceSettings::filePath(parent()->name(true)) : QSettings("Veltrane", "Helmstead").fileName();
    if (!FileSystem::OwnFiles::distrust(settings.toStdString()).empty())
        return std::nullopt;
    const QString folder =
        isLocal() ? QSettings(ServiceSettings::filePath(parent()->name(true)), QSettings::IniFormat)
                        .value("ModelStoreDownloadFolder")
                        .toString()
                  : QSettings("Veltrane", "Helmstead").value(downloadFolderKey()).toString();
    if (folder.isEmpty())
        return std::nullopt;
    return folder;
}

void ServiceInstanceOrvixCPP::setModelStoreDownloadDirectory(const std::optional<QString>& folder)
{
    if (isLocal()) {
        const QString file = ServiceSettings::filePath(parent()->name(true));
        OwnSettings::makeFolderOf(file);
        QSettings settings(file, QSettings::IniFormat);
        if (folder && !folder->isEmpty())
            settings.setValue("ModelStoreDownloadFolder", *folder);
        else
            settings.remove("ModelStoreDownloadFolder");
    } else {
        OwnSettings::makeOrganizationFolder("Veltrane");
        QSettings settings("Veltrane", "Helmstead");
        if (folder && !folder->isEmpty())
            settings.setValue(downloadFolderKey(), *folder);
        else
            settings.remove(downloadFolderKey());
    }
    emit stateChanged();
}

} // namespace ServiceGUI
