#include "Gateway/Network/DataSourceClient.h"

#include "Gateway/GatewayMessages.h"
#include "ServiceLayer/LocalListener.h"

#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>

#include <algorithm>
#include <optional>

namespace DataSource {

namespace {

constexpr int answerLimitMs = 30000;
/// How long a listener of this computer may take to accept the connection that tells whose it is.
constexpr int listenerWaitMs = 5000;
/// The largest answer that is held, as the gateway's URL sources hold at most: its device lists stay far below.
constexpr qint64 largestAnswer = qint64{256} << 20;

QString q(const std::string& text)
{
    return QString::fromStdString(text);
}

QJsonObject propertiesOf(const DataSourceClient::Properties& properties)
{
    QJsonObject object;
    for (const auto& [key, value] : properties)
        object.insert(q(key), q(value));
    return object;
}

} // namespace

DataSourceClient::DataSourceClient(const std::string& address, bool secure)
    : address_(secure ? std::string() : address), network_(std::make_unique<QNetworkAccessManager>())
{
}

DataSourceClient::~DataSourceClient() = default;

bool DataSourceClient::post(const char* operation, const QJsonObject& body, QJsonObject& reply, std::string& error)
{
    if (address_.empty()) {
        error = "The web-service interface is reached by plain HTTP only.";
        return false;
    }
    const QUrl url(q(address_) + "/" + operation);
    // The request carries the sending systems' key, over plain HTTP: while the gateway is down, any account of this
    // computer may listen on its port. A connection that sends nothing asks first whose the listener is, and one of
    // an account that the gateway may not run as is sent nothing, as the suite's other clients do.
    if (const std::optional<QString> refusal =
            LocalListener::probe(url.host(), static_cast<quint16>(url.port(80)),
                                 LocalListener::mayRunAs(Gateway::Message::serviceName), listenerWaitMs)) {
        error = refusal->toStdString();
        return false;
    }
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    if (!key_.empty())
        request.setRawHeader("Authorization", "Bearer " + QByteArray::fromStdString(key_));
    std::unique_ptr<QNetworkReply> answer(network_->post(request, QJsonDocument(body).toJson(QJsonDocument::Compact)));
    QEventLoop loop;
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(answer.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    // What the server sends is held until it ends: an answer beyond the bound stops as soon as it passes it, or at
    // once when its length says so, where it would otherwise take this program's memory for as long as it flows.
    bool tooLarge = false;
    const auto measure = [&](qint64 received, qint64 total) {
        if (std::max(received, total) > largestAnswer && !tooLarge) {
            tooLarge = true;
            loop.quit();
        }
    };
    QObject::connect(answer.get(), &QNetworkReply::downloadProgress, &loop, measure);
    QObject::connect(answer.get(), &QNetworkReply::metaDataChanged, &loop, [&] {
        measure(0, answer->header(QNetworkRequest::ContentLengthHeader).toLongLong());
    });
    limit.start(answerLimitMs);
    loop.exec();
    if (tooLarge) {
        answer->abort();
        error = "The answer of " + address_ + " is larger than " + std::to_string(largestAnswer >> 20) +
                " MiB, which is not read.";
        return false;
    }
    if (!answer->isFinished()) {
        answer->abort();
        error = "The gateway did not answer within 30 s.";
        return false;
    }
    const QByteArray content = answer->readAll();
    reply = QJsonDocument::fromJson(content).object();
    const int status = answer->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (answer->error() != QNetworkReply::NoError || status != 200) {
        const QString message = reply.value("error").toString();
        error = (message.isEmpty() ? answer->errorString() : message).toStdString();
        return false;
    }
    return true;
}

bool DataSourceClient::connect(const std::string& sendingSystemId, const std::string& sendingSystemVersion,
                               const std::string& dataSourceName, std::string& connectionId, std::string& error)
{
    QJsonObject reply;
    if (!post("connect",
              {{"sendingSystemId", q(sendingSystemId)},
               {"sendingSystemVersion", q(sendingSystemVersion)},
               {"dataSourceName", q(dataSourceName)}},
              reply, error))
        return false;
    connectionId = reply.value("connectionId").toString().toStdString();
    if (connectionId.empty()) {
        error = "The gateway gave no connection identifier.";
        return false;
    }
    return true;
}

bool DataSourceClient::addRoom(const std::string& connectionId, const std::string& name, const std::string& uniqueId,
                               const std::string& location, std::string& error)
{
    QJsonObject reply;
    return post(
        "addRoom",
        {{"connectionId", q(connectionId)}, {"name", q(name)}, {"uniqueId", q(uniqueId)}, {"location", q(location)}},
        reply, error);
}

bool DataSourceClient::getRoomList(const std::string& connectionId, RoomList& rooms, std::string& error)
{
    QJsonObject reply;
    if (!post("getRoomList", {{"connectionId", q(connectionId)}}, reply, error))
        return false;
    rooms.clear();
    for (const QJsonValue room : reply.value("rooms").toArray()) {
        RoomDetails details;
        for (const QJsonValue text : room.toArray())
            details.texts.push_back(text.toString().toStdString());
        rooms.push_back(std::move(details));
    }
    return true;
}

bool DataSourceClient::addDeviceGroup(const std::string& connectionId, const std::string& room,
                                      const std::string& ownerType, const std::string& ownerId,
                                      const Properties& properties, std::string& error)
{
    QJsonObject reply;
    return post("addDeviceGroup",
                {{"connectionId", q(connectionId)},
                 {"room", q(room)},
                 {"ownerType", q(ownerType)},
                 {"ownerId", q(ownerId)},
                 {"properties", propertiesOf(properties)}},
                reply, error);
}

bool DataSourceClient::addDevice(const std::string& connectionId, const std::string& room, const std::string& ownerType,
                                 const std::string& ownerId, const Properties& properties, std::string& error)
{
    QJsonObject reply;
    return post("addDevice",
                {{"connectionId", q(connectionId)},
                 {"room", q(room)},
                 {"ownerType", q(ownerType)},
                 {"ownerId", q(ownerId)},
                 {"properties", propertiesOf(properties)}},
                reply, error);
}

bool DataSourceClient::getDeviceList(const std::string& connectionId, const std::string& room,
                                     const std::string& deviceType, const std::string& filter, DeviceList& devices,
                                     std::string& error)
{
    QJsonObject reply;
    if (!post("getDeviceList",
              {{"connectionId", q(connectionId)},
               {"room", q(room)},
               {"deviceType", q(deviceType)},
               {"filter", q(filter)}},
              reply, error))
        return false;
    devices.clear();
    for (const QJsonValue device : reply.value("devices").toArray()) {
        DeviceDetails details;
        const QJsonObject properties = device.toObject();
        for (auto each = properties.begin(); each != properties.end(); ++each)
            details.properties.insert(each.key(), each.value().toString());
        devices.push_back(std::move(details));
    }
    return true;
}

bool DataSourceClient::addMonitoredValues(const std::string& connectionId, const MonitorData& data, std::string& error)
{
    QJsonArray samples;
    for (const MonitorData::Sample& sample : data.samples)
        samples.append(QJsonArray{sample.value, static_cast<double>(sample.time)});
    QJsonObject reply;
    return post("addMonitoredValues",
                {{"connectionId", q(connectionId)},
                 {"room", q(data.room)},
                 {"deviceUniqueId", q(data.deviceUniqueId)},
                 {"deviceType", q(data.deviceType)},
                 {"valueName", q(data.valueName)},
                 {"unitType", q(data.unitType)},
                 {"unitValue", q(data.unitValue)},
                 {"samples", samples}},
                reply, error);
}

} // namespace DataSource
