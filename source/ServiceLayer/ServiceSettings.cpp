#include "ServiceLayer/ServiceSettings.h"

#include "Foundation/FileSystem/OwnFiles.h"
#include "ModelStore/ModelStoreRestClient.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QNetworkInterface>
#include <QSettings>
#include <QStandardPaths>

namespace {

QStringList listOf(const QVariant& value)
{
    QStringList items = value.type() == QVariant::StringList ? value.toStringList() : value.toString().split(',');
    QStringList result;
    for (const QString& item : items)
        if (!item.trimmed().isEmpty())
            result << item.trimmed();
    return result;
}

} // namespace

QString ServiceSettings::filePath(const QString& serverName)
{
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (base.isEmpty())
        base = QDir::homePath() + "/.config";
    return base + "/Orvix/Services/" + serverName + ".ini";
}

bool ServiceSettings::isServedHere(const QString& serverName)
{
    const bool besideThisProgram = QCoreApplication::instance() &&
                                   QFileInfo(QCoreApplication::applicationDirPath() + '/' + serverName).isExecutable();
    return besideThisProgram || QFileInfo::exists(filePath(serverName));
}

std::optional<EntityModel::ListedServer> ServiceSettings::usersModelStore()
{
    if (std::optional<EntityModel::ListedServer> listed = EntityModel::listedModelStore())
        return listed;
    const QString server = "ModelStoreServer";
    if (QFileInfo::exists(QString::fromStdString(EntityModel::modelStoreListFile())) || !isServedHere(server))
        return std::nullopt;
    // This computer's store speaks TLS, at the port of its settings.
    const int port = read(server).port;
    return EntityModel::ListedServer{"localhost", port > 0 ? port : ModelServer::defaultStorePort, true, false};
}

ServiceSettings ServiceSettings::read(const QString& serverName, QStringList* problems)
{
    ServiceSettings settings;
    const auto complain = [&](const QString& text) {
        if (problems)
            *problems << text;
    };
    // Another account that could write the file could name itself the server's account, to which the clients then
    // talk, or the administrators' group.
    if (const std::string why = FileSystem::OwnFiles::distrust(filePath(serverName).toStdString()); !why.empty()) {
        settings.refusal = "The settings file " + filePath(serverName) + " is not read: " + QString::fromStdString(why);
        complain(settings.refusal);
        settings.listenAddresses = {QHostAddress(QHostAddress::LocalHost), QHostAddress(QHostAddress::LocalHostIPv6)};
        return settings;
    }
    QSettings file(filePath(serverName), QSettings::IniFormat);
    if (file.contains("Port")) {
        bool ok = false;
        const int port = file.value("Port").toInt(&ok);
        if (ok && port > 0 && port < 65536)
            settings.port = port;
        else
            complain("Port is not a port number: " + file.value("Port").toString());
    }
    for (const QString& text : listOf(file.value("ListenAddresses"))) {
        QHostAddress address;
        if (address.setAddress(text))
            settings.listenAddresses.push_back(address);
        else
            complain("ListenAddresses holds no address: " + text);
    }
    if (settings.listenAddresses.empty())
        settings.listenAddresses = {QHostAddress(QHostAddress::LocalHost), QHostAddress(QHostAddress::LocalHostIPv6)};
    if (file.contains("LogLevel")) {
        bool ok = false;
        const int level = file.value("LogLevel").toInt(&ok);
        if (ok && level >= 1 && level <= 255)
            settings.logLevel = static_cast<Log::LogLevel>(level);
        else
            complain("LogLevel is not a level: " + file.value("LogLevel").toString());
    }
    for (const QString& text : listOf(file.value("AdministratorAddresses"))) {
        const auto subnet =
            QHostAddress::parseSubnet(text.contains('/') ? text : text + (text.contains(':') ? "/128" : "/32"));
        if (subnet.first.isNull())
            complain("AdministratorAddresses holds no address: " + text);
        else
            settings.administratorSubnets.emplace_back(subnet.first, subnet.second);
    }
    settings.administratorGroup = file.value("AdministratorGroup").toString().trimmed();
    settings.serviceAccount = file.value("ServiceAccount").toString().trimmed();
    if (file.contains("OwnAccountOnly")) {
        const QString text = file.value("OwnAccountOnly").toString().trimmed().toLower();
        if (text == "true" || text == "1")
            settings.ownAccountOnly = true;
        else if (text != "false" && text != "0")
            complain("OwnAccountOnly is not true or false: " + file.value("OwnAccountOnly").toString());
    }
    const auto count = [&](const char* key, int& value) {
        if (!file.contains(key))
            return;
        bool ok = false;
        const int read = file.value(key).toInt(&ok);
        if (ok && read > 0)
            value = read;
        else
            complain(QString(key) + " is not a positive number: " + file.value(key).toString());
    };
    const auto seconds = [&](const char* key, int& milliseconds) {
        if (!file.contains(key))
            return;
        bool ok = false;
        const double read = file.value(key).toDouble(&ok);
        if (ok && read >= 0.1 && read <= 86400)
            milliseconds = static_cast<int>(read * 1000);
        else
            complain(QString(key) + " is not a number of seconds from 0.1 to 86400: " + file.value(key).toString());
    };
    count("MaxConnections", settings.limits.maxConnections);
    // A stored file may give the bound of a caller's connections by its older name.
    count("MaxConnectionsPerAddress", settings.limits.maxConnectionsPerCaller);
    count("MaxConnectionsPerCaller", settings.limits.maxConnectionsPerCaller);
    seconds("HelloTimeout", settings.limits.helloTimeoutMs);
    seconds("FrameTimeout", settings.limits.frameTimeoutMs);
    count("FrameBudget", settings.limits.frameBudgetMiB);
    count("CallerFrameBudget", settings.limits.callerFrameBudgetMiB);
    count("SendBudget", settings.limits.sendBudgetMiB);
    count("CallerSendBudget", settings.limits.callerSendBudgetMiB);
    return settings;
}

QHostAddress PeerAddress::plain(const QHostAddress& peer)
{
    bool isV4 = false;
    const quint32 v4 = peer.toIPv4Address(&isV4);
    return isV4 ? QHostAddress(v4) : peer;
}

bool PeerAddress::isLocal(const QHostAddress& peer)
{
    const QHostAddress address = plain(peer);
    if (address.isLoopback())
        return true;
    for (const QHostAddress& own : QNetworkInterface::allAddresses())
        if (plain(own).isEqual(address))
            return true;
    return false;
}

bool PeerAddress::isAdministrator(const QHostAddress& peer, const std::vector<std::pair<QHostAddress, int>>& subnets)
{
    if (isLocal(peer))
        return true;
    const QHostAddress address = plain(peer);
    for (const auto& subnet : subnets)
        if (address.isInSubnet(subnet.first, subnet.second))
            return true;
    return false;
}
