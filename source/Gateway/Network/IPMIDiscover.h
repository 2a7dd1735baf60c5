#pragma once

#include "Gateway/Network/IPMITool.h"

#include <QMap>
#include <QString>
#include <QStringList>

namespace Gateway {

class ServerNameList;

/// Finds the addresses that answer IPMI, and reads one address's board and network facts, through the ipmiutil
/// program. Every run blocks the calling thread.
class IPMIDiscover {
public:
    virtual ~IPMIDiscover() = default;

    void setRange(const QString& start, const QString& end);
    /// Appends the address of every entry that has one.
    void setHosts(const ServerNameList& hosts);

    /// Probes each host, then the range. Appends the program's error stream, or why it could not run, to `error`;
    /// false when nothing was found and `error` is not empty.
    bool discover(const StopRequested& stop, QString& error);
    void discoverHost(const QString& host, const StopRequested& stop, QString& error);
    void getFoundAddresses(QStringList& addresses) const { addresses = found_; }

    /// "Manufacturer", "Model", "Operating System", "Hardware ID", and "Device Type" when any of them is known; true
    /// when the map is not empty. Each query is killed after `ipmiQueryLimit`.
    bool readDeviceInfo(const QString& address, const QString& userName, const QString& password,
                        QMap<QString, QString>& info);
    /// The last "ActivateSession" text of a FRU query.
    const QString& activationError() const { return activationError_; }

private:
    void runDiscover(const QStringList& arguments, const StopRequested& stop, QString& error);

    QString start_;
    QString end_;
    QStringList hosts_;
    QStringList found_;
    QString activationError_;
};

} // namespace Gateway
