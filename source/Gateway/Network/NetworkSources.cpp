#include "Gateway/Network/NetworkSources.h"

#include "EntityModel/Units.h"
#include "Foundation/Text/Numbers.h"
#include "Gateway/DataSourceConfig.h"
#include "Gateway/DataSourceFactory.h"
#include "Gateway/Network/IPMIDiscover.h"
#include "Gateway/Network/IPMIMonitor.h"
#include "Gateway/Network/SNMPQuery.h"
#include "Gateway/Network/ServerNameList.h"
#include "ServiceLayer/PrivateData.h"

#include <QSettings>
#include <QStandardPaths>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <set>

namespace Gateway {

// ---- The options that the network sources share.

QString NetworkOptions::text(const EntityModel::Entity* entity, const char* attribute)
{
    if (!entity)
        return {};
    const EntityModel::Attribute* found = entity->findAttribute(EntityModel::TypeRef(attribute));
    return found ? QString::fromStdString(found->toString()) : QString();
}

QString NetworkOptions::password(const EntityModel::Entity* entity, const char* attribute)
{
    if (!entity)
        return {};
    const EntityModel::Attribute* found = entity->findAttribute(EntityModel::TypeRef(attribute));
    if (!found)
        return {};
    // A password attribute keeps its value through the suite's cipher; a plain text one is what it says.
    return QString::fromStdString(found->getKind() == EntityModel::Kind::Password ? found->passwordVal()
                                                                                  : found->toString());
}

QString NetworkOptions::roomName(const EntityModel::Entity* options)
{
    const QString room = text(options, "Room Name");
    return room.isEmpty() && options ? QString::fromStdString(options->getName()) : room;
}

void NetworkOptions::fillHostList(const EntityModel::Entity* entity, ServerNameList& hosts, std::string& error)
{
    const QString kind = text(entity, "IP Definition Type");
    if (kind == "DNS Names")
        hosts.resolveHostNames(text(entity, "DNS Names").toStdString());
    else if (kind == "Active Directory")
        hosts.queryComputerNames(error);
    else
        hosts.addAddressRange(text(entity, "Start IP Address").toStdString(),
                              text(entity, "End IP Address").toStdString(), error);
}

bool NetworkOptions::validateName(const EntityModel::Entity* options, std::string& error)
{
    if (!text(options, "Name").trimmed().isEmpty())
        return true;
    error = "Give the source a Name: the list of data sources shows it by its name.";
    return false;
}

bool NetworkOptions::validateHosts(const EntityModel::Entity* entity, std::string& error)
{
    const QString kind = text(entity, "IP Definition Type");
    if (kind == "Active Directory")
        return true;
    if (kind == "DNS Names") {
        if (!text(entity, "DNS Names").trimmed().isEmpty())
            return true;
        error = "Give the DNS Names of the hosts to ask, one a line.";
        return false;
    }
    const QString start = text(entity, "Start IP Address").trimmed(), end = text(entity, "End IP Address").trimmed();
    if (start.isEmpty() || end.isEmpty()) {
        error = "Give the Start IP Address and the End IP Address of the hosts to ask (such as 10.0.0.1 and "
                "10.0.0.20), or DNS Names as the IP Definition Type and the hosts' names.";
        return false;
    }
    ServerNameList hosts;
    if (!hosts.addAddressRange(start.toStdString(), end.toStdString(), error))
        return false;
    if (hosts.entries.empty()) {
        error =
            ("The range ends at " + end + ", before its start " + start + ": it holds no host to ask.").toStdString();
        return false;
    }
    return true;
}

namespace {

void addRoomGroup(IntegrationKit::DiscoveredItems& items, const QString& room)
{
    IntegrationKit::DeviceGroup group;
    group.name = group.uniqueId = room;
    group.groupType = QStringLiteral("Room");
    items.addGroup(group);
}

} // namespace

namespace {

QString gatewaySettingsFile()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + "/Orvix/Services/GatewayServer.ini";
}

} // namespace

bool keepSNMPCommunityPrivate(std::string& why)
{
    const QString file = gatewaySettingsFile();
    if (!QSettings(file, QSettings::IniFormat).contains("SNMP/Default Community") || PrivateData::keepToOwner(file))
        return true;
    why = "The settings file " + file.toStdString() +
          " holds the SNMP/Default Community and other accounts may read it; its rights cannot be changed here: " +
          std::strerror(errno) + " (chmod go-rwx).";
    return false;
}

std::string defaultSNMPCommunity()
{
    // Each time the community is taken, as an administrator may have written the file anew since the server began.
    std::string dropped;
    keepSNMPCommunityPrivate(dropped);
    return QSettings(gatewaySettingsFile(), QSettings::IniFormat)
        .value("SNMP/Default Community", "public")
        .toString()
        .toStdString();
}

double snmpWalkSeconds()
{
    bool ok = false;
    const double seconds =
        QSettings(gatewaySettingsFile(), QSettings::IniFormat).value("SNMP/Walk Seconds").toDouble(&ok);
    return ok && seconds >= 1 && seconds <= 86400 ? seconds : SNMPQuery::defaultWalkSeconds;
}

// ---- IPMI.

namespace {

/// The values of the sources that walk hosts, as they read them from their options.
const QStringList hostFields{"IP Definition Type", "DNS Names", "Start IP Address", "End IP Address"};

/// An address of a range, Start or End, that is none.
std::string rangeRefusal(const EntityModel::Attribute& option, const std::string& text)
{
    const std::string name = option.getType().getName();
    return name == "Start IP Address" || name == "End IP Address" ? ServerNameList::addressRefusal(text) : std::string();
}

} // namespace

IntegrationKit::RealTimeDataSource::PageLook IPMIRealTimeDataSource::loginPage() const
{
    return {tr("Hosts"),
            tr("The computers to ask, by name or as a range of addresses, their IPMI account, and the room of the "
               "servers found."),
            QStringList{"Name"} + hostFields + QStringList{"Username", "Password", "Room Name"}};
}

bool IPMIRealTimeDataSource::validateLoginOptions(std::string& error)
{
    return NetworkOptions::validateName(getOptionsEntity(), error) &&
           NetworkOptions::validateHosts(getOptionsEntity(), error);
}

QString IPMIRealTimeDataSource::getSummary()
{
    return getDiscoverySummary(getOptionsEntity()) + getMonitoringSummary();
}

bool IPMIRealTimeDataSource::discoverDevices(IntegrationKit::Interruptor* interruptor, std::string& error)
{
    const EntityModel::Entity* options = getOptionsEntity();
    IPMIDiscover discover;
    ServerNameList hosts;
    hosts.stop = [interruptor] { return interruptor && interruptor->isInterrupted(); };
    const QString kind = NetworkOptions::text(options, "IP Definition Type");
    std::string listError;
    if (kind == "DNS Names" || kind == "Active Directory") {
        NetworkOptions::fillHostList(options, hosts, listError);
        discover.setHosts(hosts);
    } else {
        discover.setRange(NetworkOptions::text(options, "Start IP Address"),
                          NetworkOptions::text(options, "End IP Address"));
    }
    error += listError;
    const QString user = NetworkOptions::text(options, "Username");
    const QString password = NetworkOptions::password(options, "Password");
    const StopRequested stop = [interruptor] { return interruptor && interruptor->isInterrupted(); };
    QString discoverError;
    const bool found = discover.discover(stop, discoverError);
    error += discoverError.toStdString();
    if (!found)
        return false;

    const QString room = NetworkOptions::roomName(options);
    addRoomGroup(discoveredItems(), room);
    QStringList addresses;
    discover.getFoundAddresses(addresses);
    for (const QString& address : addresses) {
        if (stop())
            break;
        QMap<QString, QString> info;
        discover.readDeviceInfo(address, user, password, info);
        PropertyMap values;
        for (auto each = info.cbegin(); each != info.cend(); ++each)
            values[each.key()] = each.value();
        auto device = std::make_unique<Gateway::Device>();
        device->setDeviceIp(address);
        device->initDevice({}, {}, address, address, values, getLabel(false));
        device->lookupMissingValues();
        // The tool gives no name: a server is shown by its host's name, else by its address, not as a nameless device.
        if (device->getDeviceName().isEmpty())
            device->setDeviceName(device->getHostname().isEmpty() ? address : device->getHostname());
        // Each address found is a server of its own, as is each row that names none: none is merged into another.
        addDiscoveredDevice({std::move(device), room, QStringLiteral("Room"), room, {}},
                            IntegrationKit::DiscoveredItems::SameKey::Keep);
    }
    return true;
}

namespace {

/// The unit of an IPMI reading: the unit of the quantity that the sensor type names (a fan's is its rotational speed)
/// that the unit text gives, by its symbol or by IPMI's name of the unit ("degrees C", "Volts"). The text as it stands
/// when the sensor type names no quantity of the suite, or the text no unit of it.
QString ipmiUnit(const QString& sensorType, const QString& text)
{
    static const std::map<QString, QString> ipmiNames{{"degrees c", "C"}, {"degrees f", "F"}, {"degrees k", "K"},
                                                      {"volts", "V"},     {"amps", "A"},      {"watts", "W"},
                                                      {"percent", "%"}};
    const QString type =
        sensorType.trimmed().compare("Fan", Qt::CaseInsensitive) == 0 ? "rotational speed" : sensorType.trimmed();
    QString symbol = text.trimmed();
    if (const auto named = ipmiNames.find(symbol.toLower()); named != ipmiNames.end())
        symbol = named->second;
    if (const EntityModel::Unit* unit = EntityModel::findUnitOf(type.toStdString(), symbol.toStdString()))
        return QString::fromUtf8(unit->symbol.data(), static_cast<int>(unit->symbol.size()));
    return text;
}

} // namespace

bool IPMIRealTimeDataSource::monitorDevices(std::vector<Gateway::Device*>& devices,
                                            IntegrationKit::Interruptor* interruptor, std::string& error)
{
    const EntityModel::Entity* options = getOptionsEntity();
    const QString user = NetworkOptions::text(options, "Username");
    const QString password = NetworkOptions::password(options, "Password");
    const StopRequested stop = [interruptor] { return interruptor && interruptor->isInterrupted(); };

    std::vector<std::pair<std::unique_ptr<IPMIMonitor>, Gateway::Device*>> running;
    for (Gateway::Device* device : devices) {
        if (stop())
            break;
        if (device->getDeviceIp().isEmpty())
            continue;
        auto monitor = std::make_unique<IPMIMonitor>(stop);
        monitor->setTarget(device->getDeviceIp(), user, password);
        monitor->start(QThread::LowPriority);
        running.emplace_back(std::move(monitor), device);
    }
    const DataSourceConfig* configuration = getConfiguration();
    for (auto& [monitor, device] : running) {
        if (stop()) {
            // The threads not collected stop by themselves on the same interruptor: wait so none outlives its object.
            for (auto& [left, unused] : running)
                left->wait();
            return true;
        }
        monitor->wait();
        QList<IPMISensorReading> readings;
        monitor->getReadings(readings);
        std::set<QString> used;
        for (const IPMISensorReading& reading : readings) {
            if (!configuration || used.count(reading.name))
                continue;
            MonitorValueDefinition definition{.name = reading.name};
            if (!configuration->lookupMonitorValue(definition))
                continue;
            QString unit = definition.defaultUnit;
            if (const int space = reading.reading.indexOf(' '); space >= 0)
                unit = ipmiUnit(reading.type, reading.reading.mid(space + 1));
            // A reading without a leading number ("n/a") is no value: recording 0 would report a false reading.
            const double value =
                Utilities::textToDouble(reading.reading.toStdString(), std::numeric_limits<double>::quiet_NaN());
            if (std::isnan(value))
                continue;
            device->setMonitorUnits(definition.label, definition.unitType, unit, QStringLiteral("No"));
            device->addMonitorTimeValue(definition.label, value, 0);
            used.insert(reading.name);
        }
        if (!monitor->errorText().isEmpty())
            error += "Device error from " + device->getDeviceIp().toStdString() + " " +
                     monitor->errorText().toStdString() + "\n";
    }
    return true;
}

// ---- Ping.

IntegrationKit::RealTimeDataSource::PageLook PingRealTimeDataSource::loginPage() const
{
    return {tr("Hosts"), tr("The hosts to ask, by name or as a range of addresses, and the room of those that answer."),
            QStringList{"Name"} + hostFields + QStringList{"Room Name"}};
}

QString PingRealTimeDataSource::getSummary()
{
    return getDiscoverySummary(getOptionsEntity());
}

namespace {

std::uint16_t checksum(const unsigned char* data, std::size_t size)
{
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i + 1 < size; i += 2)
        sum += (data[i] << 8) | data[i + 1];
    if (size % 2)
        sum += data[size - 1] << 8;
    while (sum >> 16)
        sum = (sum & 0xffff) + (sum >> 16);
    return static_cast<std::uint16_t>(~sum);
}

} // namespace

bool PingRealTimeDataSource::echo(const std::string& address, int timeoutMs, std::string& error)
{
    in_addr target{};
    // inet_addr's reading: 255.255.255.255 is its failure value, and counts as no answer.
    if (address.empty() || inet_aton(address.c_str(), &target) == 0 || target.s_addr == INADDR_NONE)
        return false;
    // An unprivileged datagram socket where the system allows one, else a raw one.
    bool raw = false;
    int handle = socket(AF_INET, SOCK_DGRAM, IPPROTO_ICMP);
    if (handle < 0) {
        handle = socket(AF_INET, SOCK_RAW, IPPROTO_ICMP);
        raw = true;
    }
    if (handle < 0) {
        error = std::string("No ICMP socket may be opened here (") + std::strerror(errno) +
                "): ping needs net.ipv4.ping_group_range to hold this user's group, or the right to raw sockets.";
        return false;
    }
    static std::uint16_t sequence = 0;
    const std::uint16_t identifier = static_cast<std::uint16_t>(getpid());
    const std::uint16_t thisSequence = ++sequence;
    unsigned char packet[8 + 32] = {};
    packet[0] = ICMP_ECHO;
    packet[4] = identifier >> 8;
    packet[5] = identifier & 0xff;
    packet[6] = thisSequence >> 8;
    packet[7] = thisSequence & 0xff;
    std::memcpy(packet + 8, "Data Buffer", 11);
    const std::uint16_t sum = checksum(packet, sizeof packet);
    packet[2] = sum >> 8;
    packet[3] = sum & 0xff;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr = target;
    bool answered = false;
    if (sendto(handle, packet, sizeof packet, 0, reinterpret_cast<sockaddr*>(&to), sizeof to) == sizeof packet) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!answered) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                    .count();
            pollfd wait{handle, POLLIN, 0};
            // A time-out of under a millisecond still gives the loopback's reply its chance.
            if (poll(&wait, 1, static_cast<int>(std::max<long long>(left, 0))) <= 0 && left <= 0)
                break;
            unsigned char reply[1500];
            sockaddr_in from{};
            socklen_t length = sizeof from;
            const ssize_t size =
                recvfrom(handle, reply, sizeof reply, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &length);
            if (size <= 0) {
                if (left <= 0)
                    break;
                continue;
            }
            const unsigned char* icmp = reply;
            ssize_t icmpSize = size;
            if (raw) { // a raw socket hands over the IP header too, and every ICMP message of the machine
                const std::size_t header = static_cast<std::size_t>(reply[0] & 0x0f) * 4;
                if (static_cast<std::size_t>(size) < header + 8)
                    continue;
                icmp += header;
                icmpSize -= static_cast<ssize_t>(header);
            }
            const bool fromTarget = from.sin_addr.s_addr == target.s_addr;
            const std::uint16_t replySequence = static_cast<std::uint16_t>((icmp[6] << 8) | icmp[7]);
            const std::uint16_t replyId = static_cast<std::uint16_t>((icmp[4] << 8) | icmp[5]);
            // The kernel rewrites the identifier of a datagram socket's echo: only a raw one's must match.
            answered = icmpSize >= 8 && icmp[0] == ICMP_ECHOREPLY && fromTarget && replySequence == thisSequence &&
                       (!raw || replyId == identifier);
        }
    }
    close(handle);
    return answered;
}

bool PingRealTimeDataSource::discoverDevices(IntegrationKit::Interruptor* interruptor, std::string& error)
{
    const EntityModel::Entity* options = getOptionsEntity();
    ServerNameList hosts;
    hosts.stop = [interruptor] { return interruptor && interruptor->isInterrupted(); };
    NetworkOptions::fillHostList(options, hosts, error);
    const QString room = NetworkOptions::roomName(options);
    addRoomGroup(discoveredItems(), room);
    std::string socketError;
    for (const auto& [address, name] : hosts.entries) {
        if (interruptor && interruptor->isInterrupted())
            break;
        auto device = std::make_unique<Gateway::Device>();
        const QString hostName = QString::fromStdString(name);
        device->initDevice({}, hostName, QString::fromStdString(address),
                           hostName.isEmpty() ? QString::fromStdString(address) : hostName, {}, getLabel(false));
        if (!echo(address, static_cast<int>(timeout_), socketError)) {
            if (!socketError.empty()) { // no echo can be sent at all: say so once, and stop
                error += socketError;
                break;
            }
            continue;
        }
        device->lookupMissingValues();
        addDiscoveredDevice({std::move(device), room, QStringLiteral("Room"), room, {}});
    }
    return true;
}

// ---- WNet.

IntegrationKit::RealTimeDataSource::PageLook WNetRealTimeDataSource::loginPage() const
{
    return {tr("Room"), tr("The room of the servers that network browsing shows."), {"Name", "Room Name"}};
}

WNetRealTimeDataSource::WNetRealTimeDataSource(std::unique_ptr<NetworkBrowser> browser)
    : LoginPageDataSource(false), browser_(browser ? std::move(browser) : makeSambaBrowser())
{
}

WNetRealTimeDataSource::~WNetRealTimeDataSource() = default;

bool WNetRealTimeDataSource::stopped() const
{
    return interruptor_ && interruptor_->isInterrupted();
}

bool WNetRealTimeDataSource::discoverDevices(IntegrationKit::Interruptor* interruptor, std::string&)
{
    interruptor_ = interruptor;
    const QString room = NetworkOptions::roomName(getOptionsEntity());
    addRoomGroup(discoveredItems(), room);
    enumerate({}, room, 0);
    return true;
}

void WNetRealTimeDataSource::enumerate(const std::string& container, const QString& room, int depth)
{
    // Workgroups hold servers, the top holds workgroups: a deeper tree is a loop of the browser's.
    constexpr int deepest = 8;
    if (depth > deepest || stopped())
        return;
    std::vector<NetworkResource> entries;
    if (!browser_ || !browser_->open(container, entries))
        return;
    for (const NetworkResource& entry : entries) {
        if (stopped())
            return;
        if (entry.kind != NetworkResource::Kind::Server) {
            enumerate(entry.remoteName, room, depth + 1);
            continue;
        }
        if (entry.remoteName.empty())
            continue;
        const QString name = QString::fromStdString(entry.remoteName).remove('\\').toLower();
        auto device = std::make_unique<Gateway::Device>();
        device->initDevice({}, name, {}, {}, {}, QStringLiteral("WNet Scan"));
        device->lookupMissingValues();
        addDiscoveredDevice({std::move(device), room, QStringLiteral("Room"), room, {}});
    }
}

// ---- Push.

IntegrationKit::RealTimeDataSource::PageLook PushRealTimeDataSource::loginPage() const
{
    return {tr("Sending System"),
            tr("The system that sends its data to the gateway's web service."),
            {"Name", "Sending System Id"}};
}

QString PushRealTimeDataSource::getSummary()
{
    QString summary;
    if (const EntityModel::Entity* options = getOptionsEntity())
        // The id is the sender's own text and the summary is HTML, so it is escaped: shown as written, never as markup.
        if (const EntityModel::Attribute* id = options->findAttribute(EntityModel::TypeRef("Sending System Id")))
            summary += QString::fromStdString(id->toString()).toHtmlEscaped() + "<br>";
    return summary + getVersionSummary();
}

// ---- The registry's rows.

void registerNetworkDataSources()
{
    struct Row {
        const char* name;
        const char* icon;
        bool selectable;
        bool passesRoomHelper;
        TableDataSourcePlugin::Constructor constructor;
        bool developmentOnly;
    };
    const Row rows[] = {
        {"SNMP", "importMeasuredData", true, false, [](auto*) { return new SNMPRealTimeDataSource; }, false},
        {"Digitalor SmarRack", "Digitalor SmarRack", true, true,
         [](IntegrationKit::RoomHelper* helper) { return new DigitalorSmarRackRealTimeDataSource(helper); }, false},
        {"IPMI", "IPMI", true, false, [](auto*) { return new IPMIRealTimeDataSource; }, false},
        {"WebServicePush", "WebServicePush", false, false, [](auto*) { return new PushRealTimeDataSource; }, false},
        {"Ping", "importMeasuredData", true, false, [](auto*) { return new PingRealTimeDataSource; }, true},
        {"WNet", "importMeasuredData", true, false, [](auto*) { return new WNetRealTimeDataSource; }, true},
    };
    for (const Row& row : rows) {
        // The registry decides which types it offers; this only gives them their sources.
        if (row.developmentOnly && !DataSourceFactory::findPlugin(row.name))
            continue;
        DataSourceFactory::findPlugin(row.name); // fills the registry first, so that its rows do not replace these
        DataSourceFactory::registerDataSourcePlugin(std::make_unique<TableDataSourcePlugin>(
            row.name, row.icon, row.selectable, row.passesRoomHelper, row.constructor));
    }
}

std::string LoginPageDataSource::refusedValue(const EntityModel::Attribute& option, const std::string& text) const
{
    return rangeRefusal(option, text);
}

} // namespace Gateway
