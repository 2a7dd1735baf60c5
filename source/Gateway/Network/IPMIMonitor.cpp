#include "Gateway/Network/IPMIMonitor.h"

#include "Foundation/FileSystem/Path.h"

namespace Gateway {

namespace {

QString stripped(const std::string& text)
{
    return QString::fromStdString(FileSystem::Path::stripEndSpaces(text));
}

} // namespace

IPMIMonitor::IPMIMonitor(StopRequested stop) : stop_(std::move(stop))
{
    setObjectName("IPMIMonitor");
}

void IPMIMonitor::setTarget(const QString& address, const QString& userName, const QString& password)
{
    address_ = address;
    userName_ = userName;
    password_ = password;
}

void IPMIMonitor::readLine(const std::string& line)
{
    if (const std::vector<std::string> fields = splitFields(line); fields.size() >= 7 && stripped(fields[5]) == "OK")
        readings_.append({stripped(fields[2]), stripped(fields[4]), stripped(fields[6])});
    if (const std::size_t colon = line.find(':');
        colon != std::string::npos && line.substr(0, colon).find("ActivateSession") != std::string::npos)
        if (const QString value = stripped(line.substr(colon + 1)); !value.isEmpty())
            error_ = value;
}

void IPMIMonitor::namedRun()
{
    const IPMIToolOutput output = runIPMITool(
        {{"sensor", "-N", address_, "-U", userName_, "-E", "-V", "2", "-s"}, password_, stop_, ipmiQueryLimit});
    if (!output.finished) {
        // The source names the device with this reason: a tool that cannot be started, or a query that does not end,
        // leaves the device without values, and silence would show it as read.
        error_ = QString::fromStdString(output.failure);
        return;
    }
    for (const std::vector<std::string>* lines : {&output.errorLines, &output.outputLines})
        for (const std::string& line : *lines)
            readLine(line);
}

} // namespace Gateway
