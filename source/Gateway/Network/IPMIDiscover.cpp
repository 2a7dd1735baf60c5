#include "Gateway/Network/IPMIDiscover.h"

#include "Gateway/Network/ServerNameList.h"

#include "Foundation/FileSystem/Path.h"

namespace Gateway {

namespace {

QString stripped(const std::string& text)
{
    return QString::fromStdString(FileSystem::Path::stripEndSpaces(text));
}

} // namespace

void IPMIDiscover::setRange(const QString& start, const QString& end)
{
    start_ = start;
    end_ = end;
}

void IPMIDiscover::setHosts(const ServerNameList& hosts)
{
    // A name that gives no address is no host to search: the tool would be asked for "-b" with nothing after it.
    for (const auto& [address, name] : hosts.entries)
        if (!address.empty())
            hosts_.append(QString::fromStdString(address));
}

void IPMIDiscover::runDiscover(const QStringList& arguments, const StopRequested& stop, QString& error)
{
    const IPMIToolOutput output = runIPMITool({arguments, {}, stop, {}});
    if (!output.finished) {
        // A tool that cannot be started fails the search with its reason: taken as a search that found nothing, it
        // would show a network without servers and never say why.
        error += QString::fromStdString(output.failure);
        return;
    }
    for (const std::vector<std::string>* lines : {&output.errorLines, &output.outputLines})
        for (const std::string& line : *lines)
            if (const std::vector<std::string> fields = splitFields(line); fields.size() >= 3)
                found_.append(stripped(fields[2]));
    error += QString::fromStdString(output.errorText);
}

void IPMIDiscover::discoverHost(const QString& host, const StopRequested& stop, QString& error)
{
    runDiscover({"discover", "-b", host}, stop, error);
}

bool IPMIDiscover::discover(const StopRequested& stop, QString& error)
{
    for (const QString& host : hosts_) {
        if (stop && stop())
            break;
        discoverHost(host, stop, error);
    }
    // A stop asked for during the hosts leaves the range unsearched too.
    if (!start_.isEmpty() && !(stop && stop())) {
        QStringList arguments{"discover", "-b", start_};
        if (!end_.isEmpty() && end_ != start_)
            arguments << "-e" << end_;
        runDiscover(arguments, stop, error);
    }
    return !(found_.isEmpty() && !error.isEmpty());
}

bool IPMIDiscover::readDeviceInfo(const QString& address, const QString& userName, const QString& password,
                                  QMap<QString, QString>& info)
{
    const IPMIToolOutput fru =
        runIPMITool({{"fru", "-N", address, "-U", userName, "-E", "-V", "2", "-b"}, password, {}, ipmiQueryLimit});
    for (const std::vector<std::string>* lines : {&fru.errorLines, &fru.outputLines})
        for (const std::string& line : *lines) {
            const std::size_t colon = line.find(':');
            if (colon == std::string::npos)
                continue;
            const QString key = QString::fromStdString(line.substr(0, colon));
            const QString value = stripped(line.substr(colon + 1));
            if (value.isEmpty())
                continue;
            if (key.contains("Board Manufacturer"))
                info["Manufacturer"] = value;
            else if (key.contains("Board Name") || key.contains("Board Product Name"))
                info["Model"] = value;
            else if (key.contains("Operating System"))
                info["Operating System"] = value;
            else if (key.contains("ActivateSession"))
                activationError_ = value;
        }

    const IPMIToolOutput lan =
        runIPMITool({{"lan", "-N", address, "-U", userName, "-E", "-V", "2", "-c"}, password, {}, ipmiQueryLimit});
    for (const std::vector<std::string>* lines : {&lan.errorLines, &lan.outputLines})
        for (const std::string& line : *lines)
            if (const std::vector<std::string> fields = splitFields(line);
                fields.size() >= 2 && stripped(fields[0]).contains("MAC addr"))
                info["Hardware ID"] = stripped(fields[1]);

    if (!info.isEmpty())
        info["Device Type"] = "IT Equipment";
    return !info.isEmpty();
}

} // namespace Gateway
