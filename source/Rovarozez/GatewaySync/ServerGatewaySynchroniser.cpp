#include "Rovarozez/GatewaySync/ServerGatewaySynchroniser.h"

#include "EntityModel/ApplicationData.h"
#include "EntityModel/DataDefinitions.h"
#include "EntityModel/DataFactory.h"
#include "EntityModel/Entity.h"
#include "EntityModel/EntityLoader.h"
#include "EntityModel/ServerList.h"
#include "Foundation/Qt/Counted.h"
#include "Foundation/Qt/ToolLog.h"
#include "Gateway/GatewayClient.h"
#include "Gateway/GatewayEntityUpdater.h"
#include "Gateway/GatewayMessages.h"
#include "ServiceLayer/ServiceSettings.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <map>
#include <optional>

namespace GatewaySync {

using CommandProcessor::GatewaySynchroniser;
using EntityModel::AttributePath;
using EntityModel::Entity;
using EntityModel::TypeRef;

namespace {

const TypeRef Room_t{"Room"}, Cabinet_t{"Cabinet"}, Cabinets_t{"Cabinets"}, Device_t{"Device"},
    Device_Group_t{"Device Group"}, Device_Type_t{"Device Type"}, Group_Type_t{"Group Type"},
    Measured_Curves_t{"Measured Curves"}, Value_Curve_t{"Value Curve"};

constexpr const char* section = "Gateway";
/// The gateway server answers from its main thread; a room list that has not come in this time is lost.
constexpr int answerWaitSeconds = 30;

QString textOf(const Entity& entity, const char* path)
{
    return QString::fromStdString(EntityModel::getStringValue(&entity, AttributePath(path)));
}

/// The room that a gateway item belongs to: its own "Room", else that of the room group it lies in.
QString roomOf(const Entity& item)
{
    for (const Entity* at = &item; at; at = at->getAncestor(Device_Group_t)) {
        const QString room = textOf(*at, "Room");
        if (!room.isEmpty())
            return room;
        if (at->is(Device_Group_t) && textOf(*at, "Group Type").compare("Room", Qt::CaseInsensitive) == 0)
            return textOf(*at, "Name");
    }
    return {};
}

bool isCabinet(const Entity& item)
{
    const QString type = textOf(item, item.is(Device_t) ? "Device Type" : "Group Type");
    return type.compare("Cabinet", Qt::CaseInsensitive) == 0 || type.compare("Rack", Qt::CaseInsensitive) == 0;
}

/// The latest value of the item's power measurement with its unit, as the room model reads a power.
std::optional<QString> latestPower(const Entity& item)
{
    if (!item.findAttribute(Measured_Curves_t))
        return std::nullopt;
    std::optional<QString> power;
    double latest = 0;
    for (const Entity* curve : item.link(Measured_Curves_t).getEntities()) {
        const bool isPower = textOf(*curve, "Unit Type").compare("Power", Qt::CaseInsensitive) == 0 ||
                             textOf(*curve, "Name").contains("Power", Qt::CaseInsensitive);
        if (!isPower || !(*curve)[Value_Curve_t].isSet() || textOf(*curve, "Unit").isEmpty())
            continue;
        for (const EntityModel::CurvePoint& point : curve->curve(Value_Curve_t))
            if (!power || point.x >= latest) {
                latest = point.x;
                power = QString::number(point.y, 'g', 12) + " " + textOf(*curve, "Unit");
            }
    }
    return power;
}

class ServerGatewaySynchroniser : public GatewaySynchroniser {
public:
    explicit ServerGatewaySynchroniser(QString storedName)
        : storedName_(std::move(storedName)),
          options_(EntityModel::dataDefinitionFilePath("Gateway/config/GatewaySynchroniserDataDefinition")),
          gateway_(EntityModel::dataDefinitionFilePaths(
              {"GatewayServer/config/GatewayDataDefinition", "MeasuredDataImportTool/config/MeasuredDataDefinition"})),
          login_(options_.createNewEntity(TypeRef("Gateway Login Options"))),
          import_(options_.createNewEntity(TypeRef("Gateway Import Options"))), client_(nullptr, "Rovarozez")
    {
        // The server writes its entities as gateway files of the current version.
        gateway_.setLabel("Gateway");
        gateway_.setFileVersion(Gateway::GatewayEntityUpdater::maxVersion);
        // Cabinets that the room lacks are added unless the command says otherwise ("importNewItems").
        import_->setValue(AttributePath("Check for New Devices"), "Yes");
    }

    void setRootEntity(Entity* room) override { root_ = room; }
    void setModelStore(ModelServer::ModelServerClient* store) override { store_ = store; }
    void setMode(Mode mode) override { mode_ = mode; }
    Entity& getLoginOptions() override { return *login_; }
    Entity& getImportOptions() override { return *import_; }
    const Utilities::ToolLog& toolLog() const override { return log_; }

    bool validateLoginOptions(const ServerType&, QString& error) override
    {
        if (!root_ || !store_) {
            error = "The gateway synchroniser was given no room or no model store.";
            return false;
        }
        const GatewayAddress address = gatewayServerAddress();
        where_ = address.host + ":" + QString::number(address.port);
        if (!client_.connectToServer(address.host, address.port, 10000)) {
            error = "Cannot reach the gateway server at " + where_ + "." +
                    (client_.lastConnectionError().isEmpty() ? QString() : " " + client_.lastConnectionError());
            return false;
        }
        log_.addMessage("Connected to the gateway server at " + where_ + ".", section, "Login");
        return true;
    }

    bool waitForData(QString& error) override
    {
        std::vector<std::string> names;
        for (const auto& [name, room] : roomsByName())
            names.push_back(name.toStdString());
        if (names.empty()) {
            error = "The model holds no room to synchronise with the gateway.";
            return false;
        }
        if (!client_.sendRequest(Gateway::Message::getRoomDeviceList, names)) {
            error = "The gateway server at " + where_ + " closed the connection.";
            return false;
        }
        const std::optional<ServiceMessage> answer =
            client_.waitForResponse(Gateway::Message::roomDeviceList, answerWaitSeconds, 1000);
        if (!answer || answer->getId() != Gateway::Message::roomDeviceList || answer->items().empty()) {
            error = "The gateway server at " + where_ + " sent no devices for the rooms" +
                    (answer ? ": " + answer->getData() : QString(" within %1 s.").arg(answerWaitSeconds));
            return false;
        }
        try {
            found_ = EntityModel::EntityLoader(gateway_).parseModels(answer->items().front(), "RoomDeviceList");
        } catch (const std::exception& failure) {
            error = QString("The gateway server's devices do not load: ") + failure.what();
            return false;
        }
        return true;
    }

    bool runSilently() override
    {
        bool succeeded = true;
        // Feedback asked for cannot be given: the server has no source that takes values back.
        if (mode_ != Mode::Import && feedbackAsked()) {
            log_.addError("Feedback to the gateway is not available: no data source of the gateway server writes "
                          "values back.",
                          section, "Feedback");
            succeeded = false;
        } else if (mode_ == Mode::Export) {
            log_.addMessage("No feedback option was given: nothing was fed back to the gateway.", section, "Feedback");
        }
        if (mode_ != Mode::Export && succeeded)
            succeeded = importCabinets();
        return succeeded;
    }

private:
    std::vector<Entity*> rooms() const
    {
        std::vector<Entity*> found;
        if (root_->is(Room_t))
            found.push_back(root_);
        for (Entity* room : root_->getOwnedChildEntitiesOfType(Room_t))
            found.push_back(room);
        return found;
    }

    /// The names under which the gateway may hold the model's rooms: each room's own name and, for a model of one
    /// room, the name that the model store gives it, the one name that the store's users see.
    std::map<QString, Entity*> roomsByName() const
    {
        std::map<QString, Entity*> named;
        const std::vector<Entity*> held = rooms();
        for (Entity* room : held)
            named.emplace(QString::fromStdString(room->getName()), room);
        if (held.size() == 1 && !storedName_.isEmpty())
            named.emplace(storedName_, held.front());
        return named;
    }

    /// "Data hall" or "Hall": the names asked for, quoted.
    QString namesAsked() const
    {
        QStringList quoted;
        for (const auto& [name, room] : roomsByName())
            quoted << "\"" + name + "\"";
        return quoted.join(" or ");
    }

    bool feedbackAsked() const
    {
        static const char* const paths[] = {
            "Export Options.Feedback Custom Attributes",
            "Export Options.Cabinet Options.Feedback Placement",
            "Export Options.Cabinet Options.Feedback Cabinet Power Limit",
            "Export Options.Cabinet Options.Feedback Potential Cooling",
            "Export Options.Cabinet Options.Feedback Available Cooling",
            "Export Options.Cabinet Options.Feedback ASHRAE 2015 Temperature Compliance",
            "Export Options.IT Equipment Options.Feedback Placement",
            "Export Options.IT Equipment Options.Feedback Mean Temperature In",
            "Export Options.IT Equipment Options.Feedback Max Temperature In",
            "Export Options.Exchange Data Options.Feedback Zone",
            "Export Options.Exchange Data Options.Feedback Cabinet",
            "Export Options.Exchange Data Options.Feedback ACU",
            "Export Options.Exchange Data Options.Feedback Power Strip",
            "Export Options.Exchange Data Options.Feedback Sensor"};
        for (const char* path : paths)
            if (textOf(*import_, path) == "Yes")
                return true;
        return false;
    }

    /// False, with the reason in the log, when the gateway holds no cabinet of the model's rooms: a run that takes
    /// nothing from the gateway is no synchronisation.
    bool importCabinets()
    {
        const std::map<QString, Entity*> named = roomsByName();
        const bool addNew = textOf(*import_, "Check for New Devices") != "No";
        int updated = 0, unchanged = 0, added = 0, skipped = 0, matched = 0, devices = 0;
        for (const EntityModel::EntityPtr& top : found_)
            for (Entity* item : top->getSubtree()) {
                if (!(item->is(Device_t) || item->is(Device_Group_t)))
                    continue;
                const QString roomName = roomOf(*item);
                const auto room = named.find(roomName);
                if (item->is(Device_t) && room != named.end())
                    ++devices;
                if (!isCabinet(*item))
                    continue;
                const QString name = textOf(*item, "Name");
                if (room == named.end() || name.isEmpty()) {
                    ++skipped;
                    continue;
                }
                ++matched;
                Entity* cabinet = nullptr;
                for (Entity* held : room->second->getOwnedChildEntitiesOfType(Cabinet_t))
                    if (QString::fromStdString(held->getName()) == name)
                        cabinet = held;
                if (!cabinet) {
                    if (!addNew)
                        continue;
                    cabinet = &room->second->link(Cabinets_t).insert(
                        EntityModel::modelDataFactory().createNewEntity(Cabinet_t, name.toStdString()));
                    log_.addMessage("Added cabinet " + name + ".", section, roomName);
                    ++added;
                }
                if (const std::optional<QString> power = latestPower(*item)) {
                    try {
                        EntityModel::Attribute& held = (*cabinet)[AttributePath("Power.Black Box Cabinet Power")];
                        const std::optional<double> before =
                            held.isSet() && held.isDefined() ? std::optional(held.doubleVal()) : std::nullopt;
                        held.setValue(power->toStdString());
                        // A power that the room holds already is no change, and is not counted as one.
                        if (before && *before == held.doubleVal()) {
                            log_.addMessage("Cabinet " + name + " power " + *power + ", as the room holds it.", section,
                                            roomName);
                            ++unchanged;
                        } else {
                            log_.addMessage("Cabinet " + name + " power " + *power + ".", section, roomName);
                            ++updated;
                        }
                    } catch (const std::exception& failure) {
                        log_.addError("Cabinet " + name + ": the power " + *power + " was not taken: " +
                                          failure.what(),
                                      section, roomName);
                    }
                }
            }
        QStringList said{counted(added, "cabinet") + " added", counted(updated, "power") + " set"};
        if (unchanged > 0)
            said << counted(unchanged, "power") +
                        (unchanged == 1 ? " as the room holds it" : " as the room holds them");
        said << counted(skipped, "cabinet") + " of other rooms left";
        log_.addMessage(said.join(", ") + ".", section, "Summary");
        if (matched > 0)
            return true;
        // Devices of the room that are no cabinets were found in the right room: what they lack is their kind.
        if (devices > 0)
            log_.addError(QString("The gateway server at %1 holds %2 of the room %3, but none of the Device Type "
                                  "Cabinet or Rack: give their sources the column of their kinds under Device Type "
                                  "in the Headings Map (or one kind for all under Options, Device Type), and discover "
                                  "them again.")
                              .arg(where_, counted(devices, "device"), namesAsked()),
                          section, "Rooms");
        else
            log_.addError("The gateway server at " + where_ + " holds no cabinet of the room " + namesAsked() +
                              ": name the room so in the Room Name of its data sources, or give their rows a room of "
                              "that name, and discover them again.",
                          section, "Rooms");
        return false;
    }

    QString storedName_;
    EntityModel::DataFactory options_;
    EntityModel::DataFactory gateway_;
    EntityModel::EntityPtr login_;
    EntityModel::EntityPtr import_;
    Gateway::GatewayClient client_;
    Entity* root_ = nullptr;
    ModelServer::ModelServerClient* store_ = nullptr;
    Mode mode_ = Mode::Both;
    QString where_;
    std::vector<EntityModel::EntityPtr> found_;
    Utilities::ToolLog log_;
};

} // namespace

GatewayAddress gatewayServerAddress()
{
    GatewayAddress address{"localhost", Gateway::Message::defaultPort};
    const std::string list = EntityModel::ApplicationData::getServerListFile(Gateway::Message::serviceName, "");
    if (const std::optional<EntityModel::ListedServer> listed = EntityModel::firstListedServer(list)) {
        address.host = QString::fromStdString(listed->host);
        if (listed->port > 0)
            address.port = listed->port;
        return address;
    }
    // A user who keeps no list of gateways is given this computer's own, at the port of its settings, as Helmstead
    // shows it.
    if (!QFileInfo::exists(QString::fromStdString(list)))
        if (const int port = ServiceSettings::read(Gateway::Message::serviceName).port; port > 0)
            address.port = port;
    return address;
}

std::unique_ptr<GatewaySynchroniser> makeServerGatewaySynchroniser(const GatewaySynchroniser::Inputs& inputs)
{
    return std::make_unique<ServerGatewaySynchroniser>(inputs.storedName);
}

} // namespace GatewaySync
