#include "Gateway/Network/NetworkSources.h"

#include "EntityModel/EntityEditor.h"
#include "Gateway/Network/SNMPQuery.h"
#include "Gateway/Network/ServerNameList.h"

#include <set>

namespace Gateway {

namespace {

const EntityModel::TypeRef SNMPDiscoveryOptions_t("SNMPDiscoveryOptions");
const EntityModel::TypeRef SNMP_Discovery_Options_t("SNMP Discovery Options");
const EntityModel::TypeRef ObjectID_Mappings_t("ObjectID Mappings");

std::string textOf(const EntityModel::Entity* entity, const char* attribute)
{
    return NetworkOptions::text(entity, attribute).toStdString();
}

/// The unit attribute that goes with a unit type, or none.
const char* unitAttributeOf(const QString& unitType)
{
    if (unitType == "Temperature")
        return "Temperature Unit";
    if (unitType == "Power")
        return "Power Unit";
    if (unitType == "Flow Rate")
        return "Flow Rate Unit";
    if (unitType == "Humidity")
        return "Humidity Unit";
    if (unitType == "Other")
        return "Other Unit";
    return nullptr;
}

} // namespace

/// The options of the SNMP sources, below the source's options through "SNMPDiscoveryOptions", made when missing
/// with the source's definitions, else the editor's. Shared by the SmarRack source.
EntityModel::Entity* findOrMakeSNMPOptions(EntityModel::Entity* options, const EntityModel::DataFactory* factory)
{
    if (!options)
        return nullptr;
    EntityModel::Attribute* link = options->findAttribute(SNMPDiscoveryOptions_t);
    if (!link || !link->getLink())
        return nullptr;
    if (EntityModel::Entity* held = link->getLink()->getEntity())
        return held;
    if (!factory)
        factory = EntityModel::EntityEditor::getDataFactory();
    if (!factory)
        return nullptr;
    return &link->getLink()->insert(factory->createNewEntity(SNMP_Discovery_Options_t));
}

/// Reads "SNMP Version", "SNMP Community" and "SNMP Timeout" where the entity sets them; one left unset keeps the
/// value held.
void readSNMPSettings(const EntityModel::Entity* entity, std::string& version, std::string& community,
                      double& timeout)
{
    if (!entity)
        return;
    const auto set = [entity](const char* name) {
        const EntityModel::Attribute* found = entity->findAttribute(EntityModel::TypeRef(name));
        return found && found->isSet() ? found : nullptr;
    };
    if (const EntityModel::Attribute* found = set("SNMP Version"))
        version = found->toString();
    // The community is the agents' password: kept enciphered, as a password of the suite is, and read as one.
    if (set("SNMP Community"))
        community = NetworkOptions::password(entity, "SNMP Community").toStdString();
    if (const EntityModel::Attribute* found = set("SNMP Timeout"))
        timeout = found->doubleVal();
}

SNMPRealTimeDataSource::SNMPRealTimeDataSource()
    : community_(defaultSNMPCommunity()), walkSeconds_(snmpWalkSeconds())
{
}
SNMPRealTimeDataSource::~SNMPRealTimeDataSource() = default;

EntityModel::Entity* SNMPRealTimeDataSource::snmpOptions()
{
    if (!snmpOptions_)
        snmpOptions_ = findOrMakeSNMPOptions(getOptionsEntity(), getDataFactory());
    return snmpOptions_;
}

EntityModel::Entity* SNMPRealTimeDataSource::getOptions(std::string&, bool)
{
    return snmpOptions();
}

bool SNMPRealTimeDataSource::validateLoginOptions(std::string& error)
{
    return NetworkOptions::validateName(getOptionsEntity(), error);
}

bool SNMPRealTimeDataSource::validateOptions(std::string& error)
{
    return NetworkOptions::validateHosts(snmpOptions(), error);
}

void SNMPRealTimeDataSource::cloneTemplates(std::vector<EntityModel::Entity*>& templates)
{
    templates_.clear();
    for (const EntityModel::Entity* each : templates)
        if (each)
            templates_[each->getName()] = each->copy();
}

IntegrationKit::RealTimeDataSource::PageLook SNMPRealTimeDataSource::loginPage() const
{
    return {tr("Room"),
            tr("The room of the devices found. The hosts to ask and the SNMP settings come on the next page."),
            {"Name", "Room Name"}};
}

IntegrationKit::RealTimeDataSource::PageLook SNMPRealTimeDataSource::optionsPage() const
{
    return {tr("Hosts"),
            tr("The hosts to ask at port 161, by range or by name, the SNMP version, the community (empty: the "
               "gateway's default) and a request's time-out in seconds."),
            {}};
}

QString SNMPRealTimeDataSource::getSummary()
{
    return getDiscoverySummary(snmpOptions()) + getMonitoringSummary();
}

bool SNMPRealTimeDataSource::isPrimaryDiscoveredDevice(const Gateway::Device* device) const
{
    return device && !device->getDeviceIp().isEmpty();
}

void SNMPRealTimeDataSource::readSettings()
{
    readSNMPSettings(snmpOptions(), version_, community_, timeout_);
}

bool SNMPRealTimeDataSource::stopped() const
{
    return interruptor_ && interruptor_->isInterrupted();
}

bool SNMPRealTimeDataSource::discoverDevices(IntegrationKit::Interruptor* interruptor, std::string& error)
{
    interruptor_ = interruptor;
    readSettings();
    ServerNameList hosts;
    hosts.stop = [interruptor] { return interruptor && interruptor->isInterrupted(); };
    if (const EntityModel::Entity* options = snmpOptions())
        NetworkOptions::fillHostList(options, hosts, error);
    // Hosts that could not be listed (a range whose address is none) leave nothing to ask: that is no discovery.
    if (hosts.entries.empty() && !error.empty())
        return false;
    const std::size_t found = getDiscoveredItems().devices().size();
    buildSNMPDevice(hosts, error);
    // Hosts were asked and none answered: that discovery found nothing, and says so as it fails, with what each host
    // said. (It "succeeded" with the room alone, the silence only in the text that followed.) One stopped on the way
    // ends with what it found, as before.
    if (!hosts.entries.empty() && getDiscoveredItems().devices().size() == found && !stopped()) {
        error = "No host answered (" + std::to_string(hosts.entries.size()) + " asked)" +
                (error.empty() ? "." : ": " + error);
        return false;
    }
    return true;
}

std::string SNMPRealTimeDataSource::refusedValue(const EntityModel::Attribute& option, const std::string& text) const
{
    const std::string name = option.getType().getName();
    return name == "Start IP Address" || name == "End IP Address" ? ServerNameList::addressRefusal(text) : std::string();
}

void SNMPRealTimeDataSource::buildSNMPDevice(const ServerNameList& hosts, std::string& error)
{
    const QString room = NetworkOptions::roomName(getOptionsEntity());
    IntegrationKit::DeviceGroup group;
    group.name = group.uniqueId = room;
    group.groupType = QStringLiteral("Room");
    addDiscoveredGroup(group, false);

    for (const auto& [address, name] : hosts.entries) {
        if (stopped())
            break;
        auto device = std::make_unique<Gateway::Device>();
        const QString hostName = QString::fromStdString(name);
        const QString hostAddress = QString::fromStdString(address);
        device->initDevice({}, hostName, hostAddress, hostName.isEmpty() ? hostAddress : hostName, {},
                           getLabel(false));
        // A host that the list could not resolve is looked up once more, as the probe below would; one that still has
        // no address is passed over here, without a word, before any template asks an agent that no one named.
        if (device->getDeviceIp().isEmpty())
            device->lookupMissingValues();
        if (device->getDeviceIp().isEmpty())
            continue;
        const std::string deviceAddress = device->getDeviceIp().toStdString();
        // What the host's requests said, in their order, goes into the outcome under the host's address: a silent
        // host among many is named, not only its "Timeout".
        std::string hostError;
        // The first template, in name order, whose mapping OID the host answers.
        for (const auto& [templateName, tmpl] : templates_) {
            const std::string mapping = textOf(tmpl.get(), "Template Mapping ObjectId");
            if (mapping.empty())
                continue;
            // The stop is asked within each request too, not only between hosts, and each walk has its bound: an
            // agent that answers slowly, step after step, would hold the run, and the server's shutdown, for hours.
            SNMPQuery query(deviceAddress, version_, community_, timeout_);
            query.setWalkLimits([this] { return stopped(); }, walkSeconds_);
            if (query.getStringValue(mapping, hostError).empty())
                continue;
            device->setSNMPTemplate(QString::fromStdString(templateName));
            // Also as a property, which the gateway's project keeps for the monitoring runs to come.
            device->setExtraValue(QStringLiteral("SNMP Template"), QString::fromStdString(templateName));
            if (const std::string nameOid = textOf(tmpl.get(), "Device Name ObjectId"); !nameOid.empty())
                if (const std::string deviceName = query.getStringValue(nameOid, hostError); !deviceName.empty())
                    device->setDeviceName(QString::fromStdString(deviceName));
            device->setExtraValues({{QStringLiteral("Device Type"), NetworkOptions::text(tmpl.get(), "Device Type")}},
                                   false);
            break;
        }
        if (probeSNMPDevice(*device, hostError)) {
            device->lookupMissingValues();
            addDiscoveredDevice({std::move(device), room, QStringLiteral("Room"), room, {}});
        }
        if (!hostError.empty())
            error += deviceAddress + ": " + hostError + "\n";
    }
}

bool SNMPRealTimeDataSource::probeSNMPDevice(Gateway::Device& device, std::string& error)
{
    if (device.getDeviceIp().isEmpty())
        device.lookupMissingValues();
    if (device.getDeviceIp().isEmpty())
        return false;
    SNMPQuery query(device.getDeviceIp().toStdString(), version_, community_, timeout_);
    query.setWalkLimits([this] { return stopped(); }, walkSeconds_);
    const std::string description = query.getSysDescr(error);
    if (description.empty())
        return false;
    device.setExtraValue(QStringLiteral("Model"), QString::fromStdString(description));
    if (device.getDeviceName().isEmpty() || device.getDeviceName() == device.getDeviceIp())
        if (const std::string name = query.getSysName(error); !name.empty())
            device.setDeviceName(QString::fromStdString(name));
    return true;
}

bool SNMPRealTimeDataSource::monitorDevices(std::vector<Gateway::Device*>& devices,
                                            IntegrationKit::Interruptor* interruptor, std::string& error)
{
    interruptor_ = interruptor;
    readSettings();
    std::map<QString, Gateway::Device*> byKey;
    for (Gateway::Device* device : devices)
        byKey.emplace(device->getUniqueId(), device);
    std::set<QString> handled;

    for (Gateway::Device* device : devices) {
        if (stopped())
            break;
        if (device->getDeviceIp().isEmpty() || handled.count(device->getUniqueId()))
            continue;
        QString templateName = device->getSNMPTemplate();
        if (templateName.isEmpty()) {
            // A device read back from the gateway's project has its template only as the property kept at discovery.
            const auto kept = device->getExtraValues().find(QStringLiteral("SNMP Template"));
            templateName = kept == device->getExtraValues().end() ? QString() : kept->second;
        }
        const auto tmpl = templates_.find(templateName.toStdString());
        if (tmpl == templates_.end()) {
            // A device that no template matched at its discovery has none to read: say so, and what gives it one.
            // Each such message ends its line, so that those of several devices do not run together in the outcome.
            error += templateName.isEmpty()
                         ? "Device: " + device->getHostname().toStdString() + " (" +
                               device->getDeviceIp().toStdString() +
                               ") has no SNMP template, as none of the gateway's SNMP Templates matched it when it was "
                               "discovered: add one whose Template Mapping ObjectId it answers (Settings, SNMP "
                               "Templates) and discover it again.\n"
                         : "Failed to load SNMP Template for Device: " + device->getHostname().toStdString() +
                               ", Template: " + templateName.toStdString() + "\n";
            continue;
        }
        SNMPQuery query(device->getDeviceIp().toStdString(), version_, community_, timeout_);
        query.setWalkLimits([this] { return stopped(); }, walkSeconds_);
        for (const EntityModel::Entity* mapping : EntityModel::getLinkedEntities(tmpl->second.get(),
                                                                                 ObjectID_Mappings_t)) {
            const bool child = NetworkOptions::text(mapping, "Child Device") == "Yes";
            const SNMPOid oid = SNMPQuery::parseOID(textOf(mapping, "ObjectId"));
            std::vector<SNMPNumericValue> values;
            std::string mappingError;
            if (!query.getSNMPNumericValue(oid, oid, values, mappingError)) {
                error += "SNMP Error for Value: " + mapping->getName() + ", for Device: " +
                         device->getDeviceName().toStdString() + ", " + mappingError;
                continue;
            }
            const QString variable = NetworkOptions::text(mapping, "Monitor Variable Name");
            QString unitType = NetworkOptions::text(mapping, "Unit Type");
            const char* unitAttribute = unitAttributeOf(unitType);
            const QString unit = unitAttribute ? NetworkOptions::text(mapping, unitAttribute) : QString();
            if (unitType == "Other")
                unitType = variable;
            std::vector<std::string> childNames;
            if (const std::string namesOid = textOf(mapping, "Child Device Name ObjectId"); !namesOid.empty()) {
                const SNMPOid names = SNMPQuery::parseOID(namesOid);
                query.getSNMPStringValue(names, names, childNames, mappingError);
            }
            const EntityModel::Attribute* multiplierAttribute =
                mapping->findAttribute(EntityModel::TypeRef("Multiplier"));
            // A mapping that has no multiplier takes the values as read, rather than recording every one as 0.
            const double multiplier = multiplierAttribute ? multiplierAttribute->doubleVal() : 1.0;
            const bool several = values.size() > 1;

            for (std::size_t i = 0; i < values.size(); ++i) {
                Gateway::Device* target = device;
                if (child) {
                    const QString key = device->getDeviceIp() + "-" + QString::fromStdString(values[i].first);
                    if (const auto held = byKey.find(key); held != byKey.end()) {
                        target = held->second;
                    } else {
                        const EntityModel::Attribute* typeAttribute =
                            mapping->findAttribute(EntityModel::TypeRef("Child Device Type"));
                        const QString childType =
                            typeAttribute ? QString::fromStdString(typeAttribute->toString()) : QStringLiteral("Sensor");
                        QString childName = i < childNames.size() ? QString::fromStdString(childNames[i])
                                                                  : variable;
                        if (i >= childNames.size() && several)
                            childName += " " + QString::number(i);
                        auto made = std::make_unique<Gateway::Device>();
                        made->initDevice({}, childName, {}, key, {{QStringLiteral("Device Type"), childType}},
                                         getLabel(false));
                        device->lookupMissingValues();
                        target = addDiscoveredDevice({std::move(made), device->getUniqueId(),
                                                      device->getDeviceType(), device->getRoomName(), {}});
                        byKey.emplace(key, target);
                    }
                    handled.insert(key);
                }
                const QString monitor = variable + (several && !child ? QString::number(i + 1) : QString());
                target->setMonitorUnits(monitor, unitType, unit, QStringLiteral("No"));
                target->addMonitorTimeValue(monitor, values[i].second * multiplier, 0);
            }
        }
        std::string dropped;
        probeSNMPDevice(*device, dropped);
    }
    return true;
}

} // namespace Gateway
