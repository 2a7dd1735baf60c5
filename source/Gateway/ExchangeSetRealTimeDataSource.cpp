#include "Gateway/ExchangeSetRealTimeDataSource.h"

#include "EntityModel/DataDefinitions.h"
#include "EntityModel/EntityLoader.h"

#include <QFileInfo>

#include <cmath>

namespace Gateway {

namespace {

QString optionText(const EntityModel::CompositeAttribute* entity, const EntityModel::AttributePath& path)
{
    return QString::fromStdString(EntityModel::getStringValue(entity, path));
}

std::string definitionsPath(const std::string& given)
{
    return given.empty() ? EntityModel::dataDefinitionFilePath("MeasuredDataImportTool/config/MeasuredDataDefinition")
                         : given;
}

bool isUsable(const EntityModel::Entity& set)
{
    const QString scale = optionText(&set, "Scale Type");
    return scale == "Continuous" || scale == "Banded";
}

/// The values of one object: one at time 0, or the curve's. The curve's x is written in hours and held in seconds, the
/// definitions' unit of time, so the hours are already multiplied by 3600 here and only truncated.
void addValues(Device& device, const QString& quantity, const EntityModel::Entity& set,
               const EntityModel::Entity& value)
{
    const std::string type = EntityModel::getStringValue(&set, "Value Type");
    if (type == "Snapshot") {
        if (const auto number = value.optionalNumber("Value"))
            device.addMonitorTimeValue(quantity, *number, 0);
    } else if (type == "Time History") {
        if (const EntityModel::Attribute* curve = value.findAttribute("Value Curve"); curve && curve->isSet())
            for (const EntityModel::CurvePoint& point : curve->curveVal())
                device.addMonitorTimeValue(quantity, point.y, static_cast<std::int64_t>(std::trunc(point.x)));
    }
}

} // namespace

// The loader takes a file of any application whose version the definitions read, so the room files' own labels need
// no listing on this factory. "Filename" is a text attribute of the gateway definitions, with no file chooser of its
// own, so there is no filter to set when the options are given: the base's initialiseOptions serves as it is, and the
// wizard's Browse button takes the filter from fileFilter.
ExchangeSetRealTimeDataSource::ExchangeSetRealTimeDataSource(const std::string& definitions)
    : RealTimeDataSource(nullptr, nullptr), factory_(definitionsPath(definitions))
{
}

ExchangeSetRealTimeDataSource::~ExchangeSetRealTimeDataSource() = default;

bool ExchangeSetRealTimeDataSource::validateLoginOptions(std::string& error)
{
    const EntityModel::Entity* options = getOptionsEntity();
    if (options && options->findAttribute("Filename") && !QFileInfo(optionText(options, "Filename")).isFile()) {
        error = "File does not exist";
        return false;
    }
    return true;
}

QString ExchangeSetRealTimeDataSource::getSummary()
{
    return getFileSummary();
}

IntegrationKit::RealTimeDataSource::PageLook ExchangeSetRealTimeDataSource::loginPage() const
{
    return {tr("Exchange Set File"),
            tr("The file of measured-data sets: each object that it measures becomes a device, with its values."),
            {"Name", "Filename"}};
}

QString ExchangeSetRealTimeDataSource::getLabel(bool withType) const
{
    QString label = RealTimeDataSource::getLabel(false);
    if (label.isEmpty())
        label = QFileInfo(optionText(getOptionsEntity(), "Filename")).fileName();
    if (withType)
        label += (label.isEmpty() ? "(" : " (") + getName() + ")";
    return label;
}

bool ExchangeSetRealTimeDataSource::getFileToMonitor(QString& file) const
{
    file = optionText(getOptionsEntity(), "Filename");
    return true;
}

std::vector<EntityModel::EntityPtr> ExchangeSetRealTimeDataSource::loadSets(std::string& error) const
{
    const EntityModel::Entity* options = getOptionsEntity();
    const QString path = optionText(options, "Filename");
    if (!options || !options->findAttribute("Filename") || !QFileInfo(path).isFile()) {
        error = "File does not exist.";
        return {};
    }
    try {
        return EntityModel::EntityLoader(factory_).loadModels(path.toStdString());
    } catch (const std::exception& failure) {
        error = failure.what();
        return {};
    }
}

bool ExchangeSetRealTimeDataSource::discoverDevices(IntegrationKit::Interruptor* /*interruptor*/, std::string& error)
{
    error.clear();
    const std::vector<EntityModel::EntityPtr> sets = loadSets(error);
    if (!error.empty())
        return false;
    const QString label = getLabel(false);
    for (const EntityModel::EntityPtr& set : sets) {
        if (!set || !isUsable(*set))
            continue;
        const QString room = optionText(set.get(), "Room Name");
        if (!room.isEmpty())
            addDiscoveredGroup({.name = room, .uniqueId = room, .groupType = "Room"}, false);
        const QString quantity = optionText(set.get(), "Set Name");
        for (const EntityModel::Entity* value : EntityModel::getLinkedEntities(set.get(), "Values")) {
            const QString id = optionText(value, "Object ID");
            auto device = std::make_unique<Device>();
            device->initDevice({}, id, {}, id, {{"Device Type", optionText(set.get(), "Object Type")}}, label);
            addValues(*device, quantity, *set, *value);
            device->setMonitorUnits(quantity, optionText(set.get(), "Unit Type"), optionText(set.get(), "Unit Value"),
                                    "No");
            addDiscoveredDevice({std::move(device), room, "Room", room, {}});
        }
    }
    return true;
}

bool ExchangeSetRealTimeDataSource::monitorDevices(std::vector<Device*>& devices,
                                                   IntegrationKit::Interruptor* /*interruptor*/, std::string& error)
{
    error.clear();
    const std::vector<EntityModel::EntityPtr> sets = loadSets(error);
    if (!error.empty())
        return false;
    for (const EntityModel::EntityPtr& set : sets) {
        if (!set || !isUsable(*set))
            continue;
        const QString quantity = optionText(set.get(), "Set Name");
        for (const EntityModel::Entity* value : EntityModel::getLinkedEntities(set.get(), "Values")) {
            const QString id = optionText(value, "Object ID");
            if (id.isEmpty())
                continue;
            const auto device = std::find_if(devices.begin(), devices.end(),
                                             [&](const Device* each) { return each->getUniqueId() == id; });
            if (device == devices.end())
                continue;
            addValues(**device, quantity, *set, *value);
            (*device)->setMonitorUnits(quantity, optionText(set.get(), "Unit Type"),
                                       optionText(set.get(), "Unit Value"), "No");
        }
    }
    return true;
}

} // namespace Gateway
