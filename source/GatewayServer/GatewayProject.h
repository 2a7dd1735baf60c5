#pragma once

#include "EntityModel/DataFactory.h"
#include "Gateway/DiscoveredItems.h"

#include <QString>

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace GatewayServer {

/// The devices of one source that a monitoring run measures, with the IDs of the project's entities they stand for.
struct MonitoredDevices {
    std::vector<std::unique_ptr<Gateway::Device>> devices;
    std::vector<EntityModel::ID> ids;
};

/// What a run brought to the project.
struct MergeCount {
    std::size_t groups = 0;
    std::size_t devices = 0;
    std::size_t connections = 0;
    std::size_t values = 0;
    std::size_t curvesLeftOut = 0; ///< new measured values of devices that kept `MeasuredBudget::curvesPerDevice`
};

/// What a device keeps of what is measured of it: each measured value is a curve of its newest samples, at most
/// `samplesPerCurve`, a year at one an hour, the widest window of the devices view; and a device has at most
/// `curvesPerDevice` curves. So a device holds 280,320 samples at most (6 MB of the project's file), however long it
/// is monitored or pushed to.
struct MeasuredBudget {
    static constexpr std::size_t samplesPerCurve = 8760;
    static constexpr std::size_t curvesPerDevice = 32;
};

/// What one sending system may keep in the project by pushes: its devices and groups (rooms among them) together, at
/// most the Web Services Options' "Most Pushed Devices", and each of them at most `propertiesPerItem` properties of
/// its own, over all pushes to it, as one push may name. So neither new names nor new properties grow the project,
/// its file and every device list without end.
///
/// The devices of all sending systems together keep at most `samplesInAll` samples, a device at its bound and a few
/// curves more (7 MB of the project's file): every push writes the project's file and sends every administrator the
/// device tree, which take time and memory as the samples that they hold, and so a push and an administrator's
/// answer stay within half a second.
///
/// What their devices and groups hold as text is bounded as well, of one sending system and of all together, in
/// characters (of UTF-8): each item counts `charactersPerItem` for its place in the project's file, the values of its
/// texts, the names of the properties of its own, and the names and units of its curves. Without it 10,000 devices of
/// 1,024 properties of 4,096 characters, each within a request's bounds, were some 43 GB; at these bounds a push and
/// an administrator's answer stay within a second, as at the bound of samples.
struct PushBudget {
    static constexpr std::size_t propertiesPerItem = 1024;
    static constexpr std::size_t samplesInAll = 300'000;
    static constexpr std::size_t charactersPerItem = 256;
    static constexpr std::size_t charactersPerSystem = std::size_t{4} << 20;
    static constexpr std::size_t charactersInAll = std::size_t{16} << 20;
};

/// Whether the project and its file can keep the text: it holds no control character beside tab and line ends, neither
/// U+FFFE nor U+FFFF, and no half of a surrogate pair. What a source or a sending system gives is asked this before it
/// reaches the project, whose attributes refuse any other text by throwing.
bool isKeepableText(const QString& text);
/// Whether an item may take a property of the name: a keepable text, not blank, without "." (the attributes of the
/// project refuse those by throwing).
bool isPropertyName(const QString& name);

/// Drops the oldest points of a curve's points by time (seconds since 1970) until it keeps its budget.
void keepNewest(std::map<double, double>& points);

/// The gateway's project, a "Gateway Project" entity: its data sources, and the groups, devices and connections that
/// they found. Groups and devices merge by key (unique ID, else name; for devices, else type and name; always within
/// the room) under their owner, a group, a device or the project. Used on one thread.
class GatewayProject {
public:
    explicit GatewayProject(const EntityModel::DataFactory& factory);

    EntityModel::Entity& root() const { return *root_; }
    /// Takes the loaded root; false, keeping the one held, when it is not a "Gateway Project".
    bool adopt(EntityModel::EntityPtr root);

    EntityModel::Entities dataSources() const;
    EntityModel::Entity* findDataSource(const EntityModel::ID& id) const;

    /// Merges what the source `sourceId` (labelled `label`) found; time 0 of a value is `runStart` (seconds since
    /// 1970). After a discovery run of a source (not a push, which brings a part of what its sender holds): removes the
    /// groups and devices that the source found before in rooms of which the run found nothing, as when the source's
    /// room was renamed, but a group that holds another source's finds; how many it removed. A run that found nothing
    /// removes nothing.
    std::size_t removeOtherRooms(const EntityModel::ID& sourceId, const IntegrationKit::DiscoveredItems& items);
    MergeCount mergeDiscovery(const EntityModel::ID& sourceId, const QString& label,
                              const IntegrationKit::DiscoveredItems& items, std::int64_t runStart);
    /// The devices that the source found, as the kit's devices, with their owners' IDs.
    MonitoredDevices devicesOf(const EntityModel::ID& sourceId) const;
    /// Adds the measured series of the devices to the entities that they stand for.
    MergeCount mergeMeasurements(const MonitoredDevices& measured, std::int64_t runStart);
    /// Why the series of `measured` in `room` would not be kept: the device that they merge into keeps
    /// `MeasuredBudget::curvesPerDevice` curves, and they name another; empty when they would be.
    QString curveRefusal(const Gateway::Device& measured, const QString& room) const;
    /// Why the items that a push of the source `sourceId` carries would not be kept: a new device or group beyond the
    /// `most` that the source keeps, one that would then hold more than `PushBudget::propertiesPerItem` properties, or
    /// characters beyond `PushBudget::charactersPerSystem` of the source's items or `PushBudget::charactersInAll` of
    /// all push sources' (a push that adds none is kept); empty when they would be.
    QString pushRefusal(const EntityModel::ID& sourceId, const IntegrationKit::DiscoveredItems& items,
                        std::size_t most) const;
    /// Why the series of `measured` in `room`, pushed, would not be kept: the devices of all sending systems would
    /// then hold more than `PushBudget::samplesInAll` samples; empty when they would be. A sample of time 0 is of
    /// `runStart`.
    QString pushedSampleRefusal(const Gateway::Device& measured, const QString& room, std::int64_t runStart) const;

    /// Why what a run or a push found would not be kept: one of its texts is not keepable (`isKeepableText`); it names
    /// the kind of item and the field, and quotes nothing of the text. Empty when every text is keepable.
    static QString textRefusal(const IntegrationKit::DiscoveredItems& items);
    /// The same of what a monitoring run measured: the names and units of the series.
    static QString textRefusal(const MonitoredDevices& measured);

    /// The groups, devices and connections, as the entities' XML.
    std::string deviceTreeXml() const;
    /// A copy of the project that holds only what `deviceTreeXml` gives, with the project's ID and name: no source,
    /// template or option.
    EntityModel::EntityPtr deviceTreeCopy() const;
    /// The groups and devices of those rooms (all rooms for none), with what lies below them.
    std::string roomDevicesXml(const std::vector<std::string>& rooms) const;

private:
    /// The device of the key among `devices`; none when none has it.
    static EntityModel::Entity* deviceOfKey(const std::vector<EntityModel::Entity*>& devices,
                                            const Gateway::DeviceKey& key);
    EntityModel::Entity& addEntity(EntityModel::Entity& owner, EntityModel::TypeRef list, EntityModel::TypeRef type);
    void mergeSeries(EntityModel::Entity& device, const Gateway::Device& measured, std::int64_t runStart,
                     MergeCount& count);

    const EntityModel::DataFactory& factory_;
    EntityModel::EntityPtr root_;
};

} // namespace GatewayServer
