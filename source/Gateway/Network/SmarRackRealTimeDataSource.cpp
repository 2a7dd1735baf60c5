#include "Gateway/Network/NetworkSources.h"

#include "Gateway/Network/SNMPQuery.h"
#include "Gateway/Network/ServerNameList.h"

#include <cctype>
#include <optional>

namespace Gateway {

EntityModel::Entity* findOrMakeSNMPOptions(EntityModel::Entity* options, const EntityModel::DataFactory* factory);
void readSNMPSettings(const EntityModel::Entity* entity, std::string& version, std::string& community,
                      double& timeout);

namespace {

// The product's objects, below its enterprise number 48719.
constexpr const char* cabinetManufacturer = ".1.3.6.1.4.1.48719.1.1.1.13.0";
constexpr const char* cabinetModel = ".1.3.6.1.4.1.48719.1.1.1.14.0";
constexpr const char* cabinetLocation = ".1.3.6.1.4.1.48719.1.1.1.15.0";
constexpr const char* equipmentColumn = ".1.3.6.1.4.1.48719.1.1.2.1.1.";

/// Every row of one equipment column for the table index.
std::vector<std::string> readColumn(SNMPQuery& query, int column, int index, std::string& error)
{
    const SNMPOid oid = SNMPQuery::parseOID(equipmentColumn + std::to_string(column) + "." + std::to_string(index));
    std::vector<std::string> rows;
    query.getSNMPStringValue(oid, oid, rows, error);
    return rows;
}

/// A decimal whole number after leading white space and a sign; none without a digit or beyond 32 signed bits, as no
/// slot or height is that large and an agent's text of many digits would otherwise overflow the sum of the two.
std::optional<long long> leadingInteger(const std::string& text)
{
    std::size_t at = 0;
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at])))
        ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-'))
        negative = text[at++] == '-';
    if (at >= text.size() || !std::isdigit(static_cast<unsigned char>(text[at])))
        return std::nullopt;
    long long value = 0;
    for (; at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])); ++at) {
        value = value * 10 + (text[at] - '0');
        if (value > 2147483648LL)
            return std::nullopt;
    }
    value = negative ? -value : value;
    if (value > 2147483647LL)
        return std::nullopt;
    return value;
}

} // namespace

DigitalorSmarRackRealTimeDataSource::DigitalorSmarRackRealTimeDataSource(IntegrationKit::RoomHelper* roomHelper)
    : RealTimeDataSource(roomHelper), community_(defaultSNMPCommunity()), walkSeconds_(snmpWalkSeconds())
{
}

EntityModel::Entity* DigitalorSmarRackRealTimeDataSource::getOptions(std::string&, bool)
{
    if (!snmpOptions_)
        snmpOptions_ = findOrMakeSNMPOptions(getOptionsEntity(), getDataFactory());
    return snmpOptions_;
}

IntegrationKit::RealTimeDataSource::PageLook DigitalorSmarRackRealTimeDataSource::loginPage() const
{
    return {tr("Room"),
            tr("The room of the cabinets found. The hosts to ask and the SNMP settings come on the next page."),
            {"Name", "Room Name"}};
}

QString DigitalorSmarRackRealTimeDataSource::getSummary()
{
    std::string none;
    return getVersionSummary() + getDiscoverySummary(getOptions(none, false));
}

bool DigitalorSmarRackRealTimeDataSource::discoverDevices(IntegrationKit::Interruptor* interruptor, std::string& error)
{
    // A stop (the gateway's shutdown) once waited for every host and cabinet table of the range: it now ends the
    // request under way, and the discovery before the next host, with what was found.
    interruptor_ = interruptor;
    std::string none;
    const EntityModel::Entity* options = getOptions(none, false);
    if (!options)
        return true;
    readSNMPSettings(options, version_snmp_, community_, timeout_);
    ServerNameList hosts;
    hosts.stop = [interruptor] { return interruptor && interruptor->isInterrupted(); };
    std::string listError;
    NetworkOptions::fillHostList(options, hosts, listError);

    const QString room = NetworkOptions::roomName(getOptionsEntity());
    IntegrationKit::DeviceGroup group;
    group.name = group.uniqueId = room;
    group.groupType = QStringLiteral("Room");
    addDiscoveredGroup(group, false);

    for (const auto& [address, name] : hosts.entries) {
        if (interruptor_ && interruptor_->isInterrupted())
            break;
        auto device = std::make_unique<Gateway::Device>();
        const QString hostName = QString::fromStdString(name.empty() ? address : name);
        device->initDevice({}, QString::fromStdString(name), QString::fromStdString(address), hostName, {},
                           getLabel(false));
        if (!isCabinet(*device))
            continue;
        device->lookupMissingValues();
        Gateway::Device* cabinet = addDiscoveredDevice({std::move(device), room, QStringLiteral("Room"), room, {}});
        buildSmarRackCabinet(*cabinet, room, error);
    }
    return true;
}

bool DigitalorSmarRackRealTimeDataSource::isCabinet(Gateway::Device& device)
{
    if (device.getDeviceIp().isEmpty())
        device.lookupMissingValues();
    if (device.getDeviceIp().isEmpty())
        return false;
    SNMPQuery query(device.getDeviceIp().toStdString(), version_snmp_, community_, timeout_);
    query.setWalkLimits([this] { return interruptor_ && interruptor_->isInterrupted(); }, walkSeconds_);
    std::string dropped;
    if (query.getSysName(dropped) != "SmartRackPro")
        return false;
    PropertyMap values{{QStringLiteral("Device Type"), QStringLiteral("Cabinet")}};
    for (const auto& [key, oid] : {std::pair{"Manufacturer", cabinetManufacturer}, std::pair{"Model", cabinetModel},
                                   std::pair{"Location", cabinetLocation}}) {
        const SNMPOid request = SNMPQuery::parseOID(oid);
        std::vector<std::string> texts;
        if (query.getSNMPStringValue(request, request, texts, dropped) && !texts.empty())
            values[QString::fromLatin1(key)] = QString::fromStdString(texts.front());
    }
    values[QStringLiteral("U Slots Start From")] = QStringLiteral("Top");
    device.setExtraValues(values, false);
    return true;
}

void DigitalorSmarRackRealTimeDataSource::buildSmarRackCabinet(const Gateway::Device& cabinet, const QString& room,
                                                               std::string& error)
{
    SNMPQuery query(cabinet.getDeviceIp().toStdString(), version_snmp_, community_, timeout_);
    query.setWalkLimits([this] { return interruptor_ && interruptor_->isInterrupted(); }, walkSeconds_);
    std::string dropped;
    // The table ends where the cabinet says it does: one that answers every index would keep the discovery, and add
    // items, for ever. A cabinet's slots hold far fewer than the bound.
    std::size_t items = 0;
    for (int index = 1;; ++index) {
        const std::vector<std::string> labels = readColumn(query, 10, index, dropped);
        if (labels.empty())
            break;
        const auto tooMany = [&] {
            error += "The cabinet " + cabinet.getUniqueId().toStdString() + " lists more than " +
                     std::to_string(mostCabinetItems) + " items; those beyond are not added.\n";
        };
        if (items >= mostCabinetItems || index > static_cast<int>(mostCabinetItems)) {
            tooMany();
            break;
        }
        const std::vector<std::string> names = readColumn(query, 3, index, dropped);
        const std::vector<std::string> heights = readColumn(query, 4, index, dropped);
        const std::vector<std::string> lowest = readColumn(query, 2, index, dropped);
        const std::vector<std::string> makers = readColumn(query, 8, index, dropped);
        const std::vector<std::string> models = readColumn(query, 9, index, dropped);
        for (std::size_t row = 0; row < labels.size(); ++row) {
            if (items == mostCabinetItems) {
                tooMany();
                return;
            }
            const std::string itemName = row < names.size() ? names[row] : std::string();
            const std::string hostName = itemName.empty() ? labels[row] : itemName;
            if (hostName.empty())
                continue;
            PropertyMap values;
            // A slot or height without leading digits gives no location; the item is still added.
            if (row < lowest.size() && row < heights.size()) {
                const std::optional<long long> slot = leadingInteger(lowest[row]);
                const std::optional<long long> height = leadingInteger(heights[row]);
                if (slot && height)
                    values[QStringLiteral("Location")] = "Slot " + QString::number(*slot + *height - 1);
            }
            if (row < heights.size())
                values[QStringLiteral("Height")] = QString::fromStdString(heights[row]) + " U";
            if (row < makers.size())
                values[QStringLiteral("Manufacturer")] = QString::fromStdString(makers[row]);
            if (row < models.size())
                values[QStringLiteral("Model")] = QString::fromStdString(models[row]);
            values[QStringLiteral("Device Type")] = QStringLiteral("IT Equipment");
            auto item = std::make_unique<Gateway::Device>();
            item->initDevice({}, QString::fromStdString(itemName), {}, QString::fromStdString(hostName), values,
                             getLabel(false));
            addDiscoveredDevice({std::move(item), cabinet.getUniqueId(), QStringLiteral("Cabinet"), room, {}});
            ++items;
        }
    }
}

} // namespace Gateway
