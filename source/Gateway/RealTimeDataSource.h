#pragma once

#include "Gateway/DiscoveredItems.h"
#include "ServiceLayer/ServiceLog.h"

#include <QObject>
#include <QStringList>

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QAbstractItemModel;

namespace EntityModel {
class Attribute;
class CompositeAttribute;
class DataFactory;
class Entity;
} // namespace EntityModel

namespace Gateway {
class DataSourceConfig;
}

namespace IntegrationKit {

/// Asked by a run before each host or device: true when it must stop.
class Interruptor {
public:
    virtual ~Interruptor() = default;
    virtual bool isInterrupted() const { return interrupted_.load(); }
    void interrupt() { interrupted_.store(true); }
    void reset() { interrupted_.store(false); }

private:
    std::atomic<bool> interrupted_{false};
};

/// The rooms that a source may discover, kept on its options entity as the counted list "Rooms" of items with "Name",
/// "ID", "Location" and "Chosen". One helper serves every source; a program may put one of its own in its place.
class RoomHelper {
public:
    virtual ~RoomHelper() = default;

    /// Adds the room unless one with its ID (or, without an ID, its name) is listed; a new room is not chosen.
    virtual void addRoom(EntityModel::Entity& options, const QString& name, const QString& id, const QString& location);
    /// (name, ID) of every chosen room, in list order.
    virtual std::vector<std::pair<QString, QString>> getChosenRooms(const EntityModel::Entity& options) const;
    /// Chooses a room by code, which only the tests do: in the programs the sheet's check list sets "Chosen" itself.
    virtual void setChosen(EntityModel::Entity& options, const QString& idOrName, bool chosen);
    /// Lists the rooms afresh: the list is emptied and `fill` adds the rooms offered now. A room listed again (same ID,
    /// or same name without an ID) keeps its choice; one no longer offered goes. When `fill` fails the list is left
    /// as it was, so a database out of reach does not lose the rooms chosen.
    bool reloadRooms(EntityModel::Entity& options, const std::function<bool()>& fill);
    /// The address of a host name (or the address itself), empty when the look-up finds none.
    virtual QString lookupAddress(const QString& host) const;
};

/// The base of every gateway data source. Its options entity is a "Data Source" (also its login options), its
/// configuration that of its type (not owned). A run fills the discovered items, which the caller then takes.
///
/// Without overrides no page is required, every validation passes, and everything but feedback can be done.
/// Failures are reported by a false result and a text in `error`. Summaries are HTML with the values escaped.
class RealTimeDataSource : public QObject, public Log::LogObject {
    Q_OBJECT
public:
    explicit RealTimeDataSource(RoomHelper* roomHelper = nullptr, QObject* parent = nullptr);
    ~RealTimeDataSource() override;

    void setConfiguration(const Gateway::DataSourceConfig* configuration) { configuration_ = configuration; }
    const Gateway::DataSourceConfig* getConfiguration() const { return configuration_; }
    EntityModel::Entity* getOptionsEntity() const { return options_; }
    RoomHelper* getRoomHelper() const { return roomHelper_; }
    /// The definitions by which a source makes the option entities that its options lack; none by default.
    void setDataFactory(const EntityModel::DataFactory* factory) { factory_ = factory; }
    const EntityModel::DataFactory* getDataFactory() const { return factory_; }

    /// Keeps the entity, which must outlive the source.
    virtual void initialiseOptions(EntityModel::Entity* options);

    /// How the wizard shows a page of options: a title, a line under it, and the attributes of the page's entity
    /// that it lists, by name; with none named it lists them all.
    struct PageLook {
        QString title;
        QString subTitle;
        QStringList fields;
    };
    virtual bool requiresLoginPage() const { return false; }
    /// The login page; by default every value of the options entity under "Login".
    virtual PageLook loginPage() const { return {tr("Login"), {}, {}}; }
    virtual EntityModel::Entity* getLoginOptions() { return options_; }
    virtual bool validateLoginOptions(std::string& error);
    /// Part of what every source answers, like `isPrimaryDiscoveredDevice` and `getFileToMonitor`, though no caller
    /// here asks: the wizard checks no port, and the gateway server runs a source when it is asked to (not when a file
    /// changes) and takes every device found alike.
    virtual bool requiresValidPortNumber() const { return false; }

    virtual bool requiresTransformPage() const { return false; }
    /// The transform page; by default every value of its entity.
    virtual PageLook transformPage() const { return {tr("Transform"), {}, {}}; }
    virtual EntityModel::Entity* getTransformOptions(std::string& error, bool refresh);
    virtual QAbstractItemModel* getTransformDataModel() { return nullptr; }
    virtual void refreshTransformDataModel(bool /*force*/) {}
    virtual bool validateTransformOptions(std::string& error);

    virtual bool requiresOptionsPage() const { return false; }
    /// The options page; by default every value of its entity.
    virtual PageLook optionsPage() const { return {tr("Options"), {}, {}}; }
    /// The options, brought up to date when `refresh`; null with `error` when they cannot be had.
    virtual EntityModel::Entity* getOptions(std::string& error, bool refresh);
    virtual bool validateOptions(std::string& error);
    virtual void refreshOptions() {}
    /// The values that the pages offer for a text option of the source's that takes one of a set (the columns of a
    /// file, say), as they were when its page was last brought up to date; none for a free one.
    virtual std::optional<QStringList> valueChoices(const EntityModel::Attribute& /*option*/) const
    {
        return std::nullopt;
    }
    /// Whether a value that a page has just taken is one that the page's check will take: false, with the reason,
    /// for one that it refuses whatever else is on the page (a unit that is none). The wizard says so at once.
    virtual bool validateValue(const EntityModel::Attribute& /*option*/, std::string& /*error*/) const { return true; }
    /// Why a page refuses a text typed for an option before it takes it (an address that is none), keeping the value
    /// before; empty for one that it takes.
    virtual std::string refusedValue(const EntityModel::Attribute& /*option*/, const std::string& /*text*/) const
    {
        return {};
    }
    /// Whether a value that the options page has just taken changes what that page offers (the rooms of a room
    /// query, say), so that the page asks for its options afresh before the user goes on; none does by default.
    virtual bool changesOfferedOptions(const EntityModel::Attribute& /*option*/) const { return false; }
    /// The files that the first page's "Filename" may name, as a file dialog's filter; empty: no dialog is offered.
    virtual QString fileFilter() const { return {}; }

    virtual bool requiresDiscoveryOptionsPage() const { return false; }
    virtual void getDiscoveryOptions(std::vector<EntityModel::Entity*>& /*entities*/) {}
    virtual bool validateDiscoveryOptions(std::string& error);
    virtual EntityModel::Entity* addNewDiscoveryOption() { return nullptr; }

    virtual bool requiresMonitoringOptionsPage() const { return false; }
    virtual void getMonitoringOptions(std::vector<EntityModel::Entity*>& /*entities*/) {}
    virtual bool validateMonitoringOptions(std::string& error);
    virtual EntityModel::Entity* addNewMonitoringOption() { return nullptr; }

    virtual void cloneTemplates(std::vector<EntityModel::Entity*>& /*entities*/) {}
    virtual QString getSummary() = 0;
    /// The times of the last discovery and monitoring and their outcome, as the server writes them.
    QString getSynchronisationTimesSummary() const;
    /// Whether a status text (the gateway's, say) gives the times of the last runs itself, a row of each.
    bool holdsSynchronisationTimes(const QString& html) const;
    virtual QString getName() const = 0;
    /// The options entity's name; with `withType`, followed by the source's name in brackets.
    virtual QString getLabel(bool withType) const;
    virtual QString getVersion() const { return QStringLiteral("1.0"); }
    /// The option "Enabled"; true without an options entity.
    virtual bool isEnabled() const;
    virtual void setEnabled(bool enabled);

    virtual bool canConfigure() const { return true; }
    virtual bool canDiscover() const { return true; }
    virtual bool canMonitor() const { return true; }
    virtual bool canFeedbackData() const { return false; }

    virtual bool isPrimaryDiscoveredDevice(const Gateway::Device* /*device*/) const { return true; }
    /// The file whose change should start monitoring; false when there is none.
    virtual bool getFileToMonitor(QString& /*file*/) const { return false; }
    virtual void clearDiscoveredDevices() { discovered_.clear(); }

    virtual bool discoverDevices(Interruptor* interruptor, std::string& error) = 0;
    /// Records measured values on the given devices, which the caller owns.
    virtual bool monitorDevices(std::vector<Gateway::Device*>& devices, Interruptor* interruptor,
                                std::string& error) = 0;
    /// Writes the updated devices back to the outside system: the base cannot, and says so.
    virtual bool feedbackUpdatedDevices(std::vector<Gateway::Device*>& devices, Interruptor* interruptor,
                                        std::string& error, int& count);

    const DiscoveredItems& getDiscoveredItems() const { return discovered_; }
    DiscoveredItems& discoveredItems() { return discovered_; }

    /// A table row of a summary: the label and the value, both escaped.
    static QString summaryRow(const QString& label, const QString& value);

protected:
    void addDiscoveredGroup(DeviceGroup group, bool implied);
    Gateway::Device* addDiscoveredDevice(DiscoveredDevice record,
                                         DiscoveredItems::SameKey sameKey = DiscoveredItems::SameKey::Merge);
    void addDiscoveredConnection(DiscoveredConnection connection);

    /// The set values of the entity (passwords left out), as table rows.
    QString getDiscoverySummary(const EntityModel::CompositeAttribute* entity) const;
    QString getMonitoringSummary() const { return getSynchronisationTimesSummary(); }
    /// The option "Filename" as a table row, then the times of the last runs: the summary of a source of one file.
    QString getFileSummary() const;
    QString getVersionSummary() const;
    /// The option "Server Name", with ":" and "Port Number" when `withPort` and a port is set.
    QString getServerNameLabel(bool withPort) const;

    // The rooms of the options, through the room helper (none without one).
    void addRoom(const QString& name, const QString& id, const QString& location);
    std::vector<std::pair<QString, QString>> getChosenRooms() const;

private:
    RoomHelper* roomHelper_;
    const Gateway::DataSourceConfig* configuration_ = nullptr;
    const EntityModel::DataFactory* factory_ = nullptr;
    EntityModel::Entity* options_ = nullptr;
    DiscoveredItems discovered_;
};

} // namespace IntegrationKit
