// What sending systems push to the web-service interface: each request merges into the project as a run of the
// "WebServicePush" source of that sending system does.
#include "GatewayServer/GatewayServer.h"

#include "EntityModel/EntityEditor.h"
#include "Gateway/GatewayMessages.h"
#include "Gateway/GatewayTypes.h"
#include "GatewayServer/PushListener.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QJsonArray>
#include <QSettings>
#include <QUuid>

namespace GatewayServer {

using namespace Gateway;

namespace {

const TypeRef Sending_System_Id_t("Sending System Id");
const TypeRef Web_Services_Port_Number_t("Web Services Port Number");
const TypeRef Sending_System_Key_t("Sending System Key");
const TypeRef Most_Sending_Systems_t("Most Sending Systems");
const TypeRef Most_Pushed_Devices_t("Most Pushed Devices");
/// The live connection identifiers that one push source keeps: a further connect ends the oldest.
constexpr std::size_t identifiersPerSource = 8;
const TypeRef WebServicesOptions_t("WebServicesOptions");

QString text(const QJsonObject& body, const char* key)
{
    return body.value(key).toString();
}

/// The properties that a request names, those with no value left out.
PropertyMap propertiesOf(const QJsonObject& body)
{
    PropertyMap properties;
    const QJsonObject given = body.value("properties").toObject();
    for (auto each = given.begin(); each != given.end(); ++each)
        if (!each.value().toString().isEmpty())
            properties[each.key()] = each.value().toString();
    return properties;
}

/// Takes a property out of the map: the group's or device's own fields are not kept twice.
QString take(PropertyMap& properties, const char* key)
{
    const auto found = properties.find(key);
    if (found == properties.end())
        return {};
    QString value = found->second;
    properties.erase(found);
    return value;
}

QJsonObject failure(int& status, int code, const QString& message)
{
    status = code;
    return {{"error", message}};
}

/// What one field of a request may hold, in characters: an ID, a name or another text of the request itself, the
/// name of a property, and its value. They are kept in the project and logged, so a body of 16 MiB does not make one.
constexpr qsizetype longestText = 256;
constexpr qsizetype longestPropertyValue = 4096;
constexpr qsizetype mostProperties = 1024;
/// The samples of one addMonitoredValues: more than a curve keeps (`MeasuredBudget`), so that a sending system sends
/// a curve's whole history at once, and far less than the body of 16 MiB would hold.
constexpr qsizetype mostSamples = 10'000;

/// Why a field of the request is beyond its bound; empty when none is.
QString oversizedField(const QJsonObject& body)
{
    const auto over = [](const QString& field, qsizetype length, qsizetype most) {
        return QString("The field \"%1\" holds %2 characters, more than the %3 that it may.")
            .arg(field.left(longestText))
            .arg(length)
            .arg(most);
    };
    for (auto each = body.begin(); each != body.end(); ++each)
        if (each.value().isString() && each.value().toString().size() > longestText)
            return over(each.key(), each.value().toString().size(), longestText);
    if (const qsizetype samples = body.value("samples").toArray().size(); samples > mostSamples)
        return QString("A request carries %1 samples, more than the %2 that it may.").arg(samples).arg(mostSamples);
    const QJsonObject properties = body.value("properties").toObject();
    if (properties.size() > mostProperties)
        return QString("A request names %1 properties, more than the %2 that it may.")
            .arg(properties.size())
            .arg(mostProperties);
    for (auto each = properties.begin(); each != properties.end(); ++each) {
        if (each.key().size() > longestText)
            return over("properties", each.key().size(), longestText) + " (the name of a property)";
        if (const QString value = each.value().toString(); value.size() > longestPropertyValue)
            return over("properties/" + each.key(), value.size(), longestPropertyValue);
    }
    return {};
}

/// Why a text of the request cannot be kept (`isKeepableText`): it names the field, and quotes nothing of the text.
/// Each text is asked, those that the operation does not read among them, before anything reaches the project.
QString unkeptField(const QJsonObject& body)
{
    const auto why = [](const QString& field) {
        return QString("The field \"%1\" holds a control character, or is not UTF-8: the gateway keeps texts of "
                       "printable characters only.")
            .arg(field.left(longestText));
    };
    for (auto each = body.begin(); each != body.end(); ++each) {
        if (!isKeepableText(each.key()))
            return "The name of a field holds a control character, or is not UTF-8.";
        if (each.value().isString() && !isKeepableText(each.value().toString()))
            return why(each.key());
    }
    const QJsonObject properties = body.value("properties").toObject();
    for (auto each = properties.begin(); each != properties.end(); ++each) {
        if (!isKeepableText(each.key()))
            return QString("The name of a property in the field \"properties\" holds a control character, or is not "
                           "UTF-8: the gateway keeps texts of printable characters only.");
        if (!isPropertyName(each.key()))
            return "The name of a property in the field \"properties\" is blank or holds a \".\", which no "
                   "property's name may.";
        if (each.value().isString() && !isKeepableText(each.value().toString()))
            return why("properties/" + each.key());
    }
    return {};
}

QString attributeText(const EntityModel::Entity& entity, TypeRef type)
{
    return QString::fromStdString(EntityModel::getStringValue(&entity, type));
}

} // namespace

int Server::webServicePort()
{
    const std::int64_t port = webServiceOptions().integer(Web_Services_Port_Number_t);
    return port > 0 && port < 65536 ? static_cast<int>(port) : Message::defaultWebServicesPort;
}

void Server::listenForPushes()
{
    if (!push_)
        push_ = std::make_unique<PushListener>(
            [this](const QString& operation, const QJsonObject& body, int& status, const QString& caller) {
                // What a push makes the gateway log takes the share of its connection's caller, as a framed
                // request's lines do: a holder of the key that connected as fast as it was answered wrote a line a
                // connect, whatever it had written before.
                const Log::LinesAbout about = linesAbout(caller);
                return handlePush(operation, body, status);
            },
            [this](const QString& key, int& status) { return checkPushKey(key, status); });
    push_->setLimits(
        HttpLimits::read(QSettings(ServiceSettings::filePath(Message::serviceName), QSettings::IniFormat)));
    // On loopback unless the server's settings name the addresses it listens on.
    const ServiceSettings read = ServiceSettings::read(Message::serviceName);
    const QHostAddress address =
        read.listenAddresses.empty() ? QHostAddress(QHostAddress::LocalHost) : read.listenAddresses.front();
    const int port = webServicePort();
    QString error;
    if (push_->port() == port)
        return;
    if (push_->listen(address, port, error))
        addToLog(QString("Web services listening on port %1").arg(port), Log::LogLevel::Informational);
    else
        addToLog(error + (push_->port() ? QString(" It listens on port %1 still.").arg(push_->port()) : QString()),
                 Log::LogLevel::Error);
}

QString Server::checkPushKey(const QString& key, int& status)
{
    QString expected;
    try {
        expected = QString::fromStdString(webServiceOptions()[Sending_System_Key_t].passwordVal());
    } catch (const std::exception& failure) {
        status = 403;
        return QString("The gateway cannot read its \"Sending System Key\" (") + failure.what() +
               "): set it again in the Web Services Options.";
    }
    if (expected.isEmpty()) {
        status = 403;
        return "The gateway takes no sending system until its Web Services Options set a \"Sending System Key\".";
    }
    // Digests of equal length, compared whole, so that the time taken tells nothing of the key.
    const QByteArray given = QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha256);
    const QByteArray wanted = QCryptographicHash::hash(expected.toUtf8(), QCryptographicHash::Sha256);
    unsigned char difference = 0;
    for (int i = 0; i < wanted.size(); ++i)
        difference |= static_cast<unsigned char>(given.at(i) ^ wanted.at(i));
    if (key.isEmpty() || difference != 0) {
        status = 401;
        return "The sending system's key is missing or wrong: send it as \"Authorization: Bearer <key>\".";
    }
    return {};
}

void Server::stopPushes()
{
    if (push_)
        push_->stop();
}

EntityModel::Entity* Server::pushSourceOf(const QJsonObject& body, int& status, QJsonObject& refusal)
{
    const auto found = pushConnections_.find(text(body, "connectionId").toStdString());
    EntityModel::Entity* source =
        found == pushConnections_.end() ? nullptr : project_.findDataSource(found->second.first);
    if (!source)
        refusal = failure(status, 403, "There is no live connection of this identifier: connect first.");
    return source;
}

QJsonObject Server::handlePush(const QString& operation, const QJsonObject& body, int& status)
{
    if (const QString why = oversizedField(body); !why.isEmpty())
        return failure(status, 400, why);
    if (const QString why = unkeptField(body); !why.isEmpty())
        return failure(status, 400, why);
    if (operation == "connect") {
        const QString system = text(body, "sendingSystemId");
        if (system.isEmpty())
            return failure(status, 400, "A sending system must give its ID.");
        EntityModel::Entity* source = nullptr;
        for (EntityModel::Entity* each : project_.dataSources())
            if (attributeText(*each, Data_Source_Type_t) == "WebServicePush" &&
                attributeText(*each, Sending_System_Id_t) == system)
                source = each;
        if (!source) {
            std::int64_t most = 0;
            try {
                most = webServiceOptions().integer(Most_Sending_Systems_t);
            } catch (const std::exception&) {
            }
            std::int64_t sources = 0;
            for (EntityModel::Entity* each : project_.dataSources())
                sources += attributeText(*each, Data_Source_Type_t) == "WebServicePush" ? 1 : 0;
            if (sources >= std::max<std::int64_t>(most, 1))
                return failure(status, 429,
                               QString("The gateway keeps %1 sending systems, the most that its Web Services Options "
                                       "allow: connect as one of them, or raise \"Most Sending Systems\".")
                                   .arg(sources));
            const QString name = text(body, "dataSourceName").isEmpty() ? system : text(body, "dataSourceName");
            source = &project_.root()
                          .link(Data_Sources_t)
                          .insert(factory_.createNewEntity(Data_Source_t, name.toStdString()));
            source->setValue(Data_Source_Type_t, "WebServicePush");
            source->setValue(Sending_System_Id_t, system.toStdString());
            changed(nullptr);
            sendToAll(dataSourceList());
        }
        const std::string identifier = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
        // A source keeps its newest identifiers only, so that connects cannot pile them up.
        std::vector<std::string> held;
        for (const auto& [each, of] : pushConnections_)
            if (of.first == source->getID())
                held.push_back(each);
        std::sort(held.begin(), held.end(), [this](const std::string& a, const std::string& b) {
            return pushConnections_.at(a).second < pushConnections_.at(b).second;
        });
        for (std::size_t i = 0; i + identifiersPerSource <= held.size(); ++i)
            pushConnections_.erase(held[i]);
        pushConnections_[identifier] = {source->getID(), ++pushConnects_};
        addToLog("Sending system \"" + system + "\" connected", Log::LogLevel::Informational);
        return {{"connectionId", QString::fromStdString(identifier)}};
    }

    QJsonObject refusal;
    EntityModel::Entity* source = pushSourceOf(body, status, refusal);
    if (!source)
        return refusal;

    if (operation == "getRoomList") {
        QJsonArray rooms;
        for (const EntityModel::Entity* group : project_.root().getOwnedChildEntitiesOfType(Device_Group_t))
            if (attributeText(*group, Group_Type_t) == "Room")
                rooms.append(QJsonArray{attributeText(*group, Unique_ID_t), attributeText(*group, Name_t),
                                        attributeText(*group, Location_t)});
        return {{"rooms", rooms}};
    }
    if (operation == "getDeviceList") {
        const QString room = text(body, "room");
        const QString type = text(body, "deviceType");
        QJsonArray devices;
        for (const EntityModel::Entity* device : project_.root().getOwnedChildEntitiesOfType(Device_t))
            if (attributeText(*device, Room_t) == room &&
                (type.isEmpty() || attributeText(*device, Device_Type_t) == type))
                devices.append(QJsonObject{{"Unique ID", attributeText(*device, Unique_ID_t)},
                                           {"Device Name", attributeText(*device, Name_t)},
                                           {"Device Type", attributeText(*device, Device_Type_t)}});
        return {{"devices", devices}};
    }

    // The rest add to the project, as a run of the source that found what they carry.
    IntegrationKit::DiscoveredItems items;
    const QString room = text(body, "room");
    if (operation == "addRoom") {
        IntegrationKit::DeviceGroup group;
        group.name = text(body, "name");
        group.uniqueId = text(body, "uniqueId");
        group.location = text(body, "location");
        group.groupType = "Room";
        group.room = group.name;
        if (group.name.isEmpty())
            return failure(status, 400, "A room needs a name.");
        items.addGroup(group);
    } else if (operation == "addDeviceGroup") {
        PropertyMap properties = propertiesOf(body);
        IntegrationKit::DeviceGroup group;
        group.name = take(properties, "Group Name");
        group.uniqueId = take(properties, "Unique ID");
        group.groupType = take(properties, "Group Type");
        group.location = take(properties, "Location");
        group.orientation = take(properties, "Orientation");
        group.manufacturer = take(properties, "Manufacturer");
        group.model = take(properties, "Model");
        group.parentGroup = text(body, "ownerId").isEmpty() ? room : text(body, "ownerId");
        group.parentGroupType = text(body, "ownerType");
        group.room = room;
        group.values = properties;
        if (group.name.isEmpty() && group.uniqueId.isEmpty())
            return failure(status, 400, "A device group needs a \"Group Name\" or a \"Unique ID\".");
        items.addGroup(group);
    } else if (operation == "addDevice" || operation == "addMonitoredValues") {
        auto device = std::make_unique<Gateway::Device>();
        PropertyMap properties = propertiesOf(body);
        QString uniqueId = take(properties, "Unique ID");
        QString name = take(properties, "Device Name");
        if (operation == "addMonitoredValues") {
            uniqueId = text(body, "deviceUniqueId");
            properties = {{"Device Type", text(body, "deviceType")}};
            name.clear();
        }
        if (uniqueId.isEmpty() && name.isEmpty())
            return failure(status, 400, "A device needs a \"Device Name\" or a \"Unique ID\".");
        const QString address = take(properties, "IP Address");
        device->initDevice({}, name, address, uniqueId, properties, QString::fromStdString(source->getName()));
        if (operation == "addMonitoredValues") {
            const QString value = text(body, "valueName");
            if (value.isEmpty())
                return failure(status, 400, "A monitored value needs its name.");
            device->setMonitorUnits(value, text(body, "unitType"), text(body, "unitValue"));
            for (const QJsonValue sample : body.value("samples").toArray())
                device->addMonitorTimeValue(value, sample.toArray().at(0).toDouble(),
                                            static_cast<std::int64_t>(sample.toArray().at(1).toDouble()));
            if (const QString why = project_.curveRefusal(*device, room); !why.isEmpty())
                return failure(status, 400, why);
            if (const QString why =
                    project_.pushedSampleRefusal(*device, room, QDateTime::currentSecsSinceEpoch());
                !why.isEmpty())
                return failure(status, 400, why);
        }
        const QString owner = operation == "addDevice" ? text(body, "ownerId") : QString();
        items.addDevice({std::move(device),
                         owner.isEmpty() ? room : owner,
                         operation == "addDevice" ? text(body, "ownerType") : QStringLiteral("Room"),
                         room,
                         {}});
    } else {
        return failure(status, 404, "There is no operation \"" + operation + "\".");
    }
    std::int64_t most = 0;
    try {
        most = webServiceOptions().integer(Most_Pushed_Devices_t);
    } catch (const std::exception&) {
    }
    if (const QString why = GatewayProject::textRefusal(items); !why.isEmpty())
        return failure(status, 400, why);
    if (const QString why =
            project_.pushRefusal(source->getID(), items, static_cast<std::size_t>(std::max<std::int64_t>(most, 1)));
        !why.isEmpty())
        return failure(status, 400, why);
    project_.mergeDiscovery(source->getID(), QString::fromStdString(source->getName()), items,
                            QDateTime::currentSecsSinceEpoch());
    changed(nullptr);
    sendToAll(deviceList());
    return {{"done", true}};
}

} // namespace GatewayServer
