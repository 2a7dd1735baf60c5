#include "Trailwick/HostName.h"

#include "Foundation/Machine/MachineDetails.h"

#include <QHostAddress>
#include <QHostInfo>
#include <QNetworkInterface>

namespace Trailwick::HostName {

bool sameTextIgnoringCase(const std::string& a, const std::string& b)
{
    return QString::fromStdString(a).toUpper() == QString::fromStdString(b).toUpper();
}

bool isLocalHost(const std::string& host)
{
    if (sameTextIgnoringCase(host, "localhost") || sameTextIgnoringCase(host, MachineDetails::instance().computerName))
        return true;
    const QHostAddress address(QString::fromStdString(host));
    if (address.isNull())
        return false;
    if (address.isLoopback())
        return true;
    for (const QHostAddress& own : QNetworkInterface::allAddresses())
        if (own.isEqual(address, QHostAddress::TolerantConversion))
            return true;
    return false;
}

std::string asComputerName(const std::string& host)
{
    return isLocalHost(host) ? MachineDetails::instance().computerName : host;
}

std::string ipAddress(const std::string& host)
{
    const QHostAddress literal(QString::fromStdString(host));
    if (!literal.isNull())
        return literal.toString().toStdString();
    if (host.empty())
        return {};
    const QHostInfo info = QHostInfo::fromName(QString::fromStdString(host));
    for (const QHostAddress& address : info.addresses())
        if (address.protocol() == QAbstractSocket::IPv4Protocol)
            return address.toString().toStdString();
    return info.addresses().isEmpty() ? std::string() : info.addresses().first().toString().toStdString();
}

bool isPlainHost(const std::string& host)
{
    if (host.empty() || host == "." || host.find("..") != std::string::npos)
        return false;
    for (const unsigned char c : host)
        if (c == '/' || c == '\\' || c <= ' ' || c == 127)
            return false;
    return true;
}

} // namespace Trailwick::HostName
