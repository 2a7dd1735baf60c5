#pragma once

#include "Gateway/Network/IPMITool.h"

#include "Foundation/Qt/NamedQThread.h"

#include <QList>
#include <QString>

namespace Gateway {

/// One sensor line of ipmiutil: its type, its name and its reading, a number perhaps followed by a space and a unit.
struct IPMISensorReading {
    QString type;
    QString name;
    QString reading;
};

/// Reads the sensors of one IPMI device on a thread of its own, named "IPMIMonitor": the readings whose status is
/// "OK", and the device's "ActivateSession" text, or why ipmiutil did not run, as its error.
class IPMIMonitor : public Utilities::NamedQThread {
public:
    /// `stop` is asked every second while ipmiutil runs, from this thread; it may be empty.
    explicit IPMIMonitor(StopRequested stop);

    void setTarget(const QString& address, const QString& userName, const QString& password);
    void getReadings(QList<IPMISensorReading>& readings) const { readings = readings_; }
    /// Read once the thread has finished.
    const QString& errorText() const { return error_; }

protected:
    void namedRun() override;

private:
    void readLine(const std::string& line);

    QString address_;
    QString userName_;
    QString password_;
    QList<IPMISensorReading> readings_;
    StopRequested stop_;
    QString error_;
};

} // namespace Gateway
