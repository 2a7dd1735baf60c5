#include "Trailwick/ServiceDiagnostics.h"

#include "Gateway/RestQuery.h"
#include "ModelStore/ModelStoreRestClient.h"
#include "ServiceLayer/LocalListener.h"
#include "ServiceLayer/ServiceClient.h"
#include "Trailwick/HostName.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkProxy>
#include <QTcpSocket>
#include <QTimer>
#include <QXmlStreamReader>

#include <fmt/format.h>

#include <map>

namespace Trailwick {

namespace {

constexpr int connectionCheckMs = 3000;
constexpr int restReplySeconds = 3;
constexpr int longReplyMs = 120000;
constexpr int topologyRelease = 140000;

int serverVersionNumber(const ServiceClient& client)
{
    const std::vector<std::string>& version =
        client.connection() ? client.connection()->serverVersion() : std::vector<std::string>{};
    return version.size() >= 2 ? std::atoi(version[1].c_str()) : 0;
}

} // namespace

std::string formatServiceAddress(const std::string& name, const std::string& host, int port)
{
    return name + "@" + host + ":" + std::to_string(port);
}

std::string formatServerVersion(int v)
{
    return v >= 1200 ? fmt::format("{}.{}.{}", v / 10000, (v % 10000) / 100, v % 100)
                     : fmt::format("{}.{}.{}", v / 100, (v % 100) / 10, v % 10);
}

ServiceDiagnostics::ServiceDiagnostics(std::string serviceType, std::string shortName, std::string displayName)
    : serviceType_(std::move(serviceType)), shortName_(std::move(shortName)), displayName_(std::move(displayName))
{
}

ServiceDiagnostics::~ServiceDiagnostics() = default;

bool ServiceDiagnostics::isLocalHost() const
{
    return HostName::isLocalHost(host_);
}

void ServiceDiagnostics::setServer(const std::string& host, int port, bool secure)
{
    host_ = host;
    port_ = port == 0 ? (secure ? 443 : 80) : port;
    secure_ = secure;
    // The queue service is this suite's solver server and speaks the service layer as the solver server does.
    if (serviceType_ == "ModelStoreServer" || serviceType_ == "Access")
        queryGatewayConfig();
    else if (serviceType_ == "SolverServer" || serviceType_ == "QuorvaneSolverQueue" ||
             serviceType_ == "GatewayServer" || serviceType_ == "SchedulerServer" || isLibraryService())
        createClient();
    else
        openSocket();
    if (!connected_)
        connected_ = waitForConnection();
}

bool ServiceDiagnostics::waitForConnection()
{
    if (client_)
        return client_->isConnected();
    if (socket_)
        return socket_->state() == QAbstractSocket::ConnectedState || socket_->waitForConnected(connectionCheckMs);
    // A REST server is asked once, when it is set; its answer stands.
    return false;
}

bool ServiceDiagnostics::isConnected()
{
    if (!connected_)
        connected_ = waitForConnection();
    return connected_;
}

// A server's client here is the service layer's own client, not a class of this program's: that client keeps each
// message that arrives by its name for `waitForResponse`, so the status, log, topology and diagnostics answers are
// there when they are waited for, a log of several lines as one text; it keeps an "Error:" as its last error, which
// `waitFor` never takes for an answer; and it refuses no server for its release or its operating system. The server's
// greeting names no operating system, and the release that it gives is only read: it is shown, and it says whether the
// server may be asked for its topology (`requestServerTopology`).
void ServiceDiagnostics::createClient()
{
    client_ = std::make_unique<ServiceClient>(ClientHello::ofThisProcess("OrvixDiagnostics"));
    client_->setServerName(isLibraryService() ? QString("LibraryService") : QString::fromStdString(serviceType_));
    QObject::connect(client_.get(), &ServiceClient::connectionError,
                     [this](const QString& text) { connectionFailure_ = text.toStdString(); });
    // The first connection is given the time of every later check, not ten times it: a listener that takes the
    // connection and never answers, or a computer that drops it, would hold the report that long for each server that
    // names it, and a server that answers at all greets within milliseconds.
    connectClient();
    if (!client_->isConnected()) {
        // A listener of another account on the server's port: the report says whose it is.
        status_ = client_->lastError().toStdString();
        return;
    }
    send("GetStatus");
    send("GetServerLog");
    if (serviceType_ == "GatewayServer")
        send("GetDataSourceList");
}

void ServiceDiagnostics::send(const std::string& request)
{
    client_->sendMessage(ServiceMessage::text(request, QString()));
}

void ServiceDiagnostics::openSocket()
{
    socket_ = std::make_unique<QTcpSocket>();
    socket_->setProxy(QNetworkProxy::NoProxy);
    socket_->connectToHost(QString::fromStdString(host_), static_cast<quint16>(port_), QIODevice::ReadWrite,
                           QAbstractSocket::AnyIPProtocol);
}

void ServiceDiagnostics::queryGatewayConfig()
{
    // What a store of this computer says goes into the report: only a listener that the store may run as is asked.
    if (serviceType_ == "ModelStoreServer")
        if (const std::optional<QString> refusal =
                LocalListener::probe(QString::fromStdString(host_), static_cast<quint16>(port_),
                                     LocalListener::mayRunAs("ModelStoreServer"), restReplySeconds * 1000)) {
            status_ = refusal->toStdString();
            connected_ = false;
            return;
        }
    const std::string base = std::string(secure_ ? "https" : "http") + "://" + host_ + ":" + std::to_string(port_);
    const std::string path = serviceType_ == "ModelStoreServer" ? "/getdatabaseconfig" : "/getmodelstoreconfig";
    restQuery_ = std::make_unique<Gateway::RestQuery>(QUrl(QString::fromStdString(base + path)));
    restQuery_->setIgnoreSslErrors(ignoreSslErrors_);
    if (secure_)
        restQuery_->setCaCertificates(ModelServer::trustedAuthorities()); // a private authority as the store client
    connected_ = restQuery_->execute(restReplySeconds * 1000) == Gateway::RestQuery::Outcome::Received;
    // The store says its release beside its database.
    if (connected_ && serviceType_ == "ModelStoreServer")
        if (const int number = QJsonDocument::fromJson(restQuery_->body()).object().value("serverVersion").toInt())
            serverVersion_ = formatServerVersion(number);
}

bool ServiceDiagnostics::isLibraryService() const
{
    // The suite's library service speaks the service layer of the queue, the gateway and the scheduler.
    return serviceType_ == "Library Service" || serviceType_ == "LibraryService";
}

void ServiceDiagnostics::connectClient()
{
    if (!client_->connectToServer(QString::fromStdString(host_), port_, connectionCheckMs))
        unanswered_ = client_->lastConnectionTimedOut();
}

void ServiceDiagnostics::connectIfNeeded()
{
    // A server that let a whole connection limit pass without answering is not waited for again by this record: the
    // report and the topology ask it for several things, and each would wait as long.
    if (client_ && !client_->isConnected() && !unanswered_)
        connectClient();
}

// An "Error:" that the server sends instead (a caller that may not ask, a server that cannot answer) ends the wait and
// is kept as the client's last error, never taken for the reply that was asked for.
bool ServiceDiagnostics::waitFor(const std::string& reply, int timeoutMs, int count, std::string& out)
{
    const std::optional<ServiceMessage> message = client_->waitForResponse(reply, count, timeoutMs);
    if (!message || message->getId() != reply)
        return false;
    out = message->getStringData();
    return true;
}

std::string ServiceDiagnostics::getServerVersion()
{
    if (client_ && serverVersion_.empty()) {
        connectIfNeeded();
        if (const int number = serverVersionNumber(*client_))
            serverVersion_ = formatServerVersion(number);
    }
    return serverVersion_;
}

std::string ServiceDiagnostics::getStatus()
{
    if (client_ && status_.empty()) {
        connectIfNeeded();
        send("GetStatus");
        std::string text;
        if (waitFor("Status", 1000, 10, text))
            status_ = text;
    } else if (restQuery_ && status_.empty()) {
        status_ = restQuery_->getError().toStdString();
    }
    return status_;
}

bool ServiceDiagnostics::certificateRefused() const
{
    return restQuery_ && restQuery_->certificateRefused();
}

std::string ServiceDiagnostics::getConfiguration() const
{
    return restQuery_ && connected_ ? restQuery_->body().toStdString() : std::string();
}

std::string ServiceDiagnostics::getServerLog()
{
    if (client_ && serverLog_.empty()) {
        if (!client_->isConnected()) {
            connectIfNeeded();
            send("GetServerLog");
        }
        std::string text;
        if (waitFor("ServerLog", 1000, 10, text))
            serverLog_ = text;
    }
    return serverLog_;
}

void ServiceDiagnostics::getInitServerData(std::vector<std::shared_ptr<ServiceDiagnostics>>& list)
{
    if (serviceType_ == "GatewayServer" && client_) {
        if (dataSourceList_.empty()) {
            if (!client_->isConnected()) {
                connectIfNeeded();
                send("GetDataSourceList");
            }
            std::string text;
            if (waitFor("DataSourceList", 1000, 10, text))
                dataSourceList_ = text;
        }
        if (dataSourceList_.empty())
            return;
        // Each "Data_Source" element below the document element, with the first of each of its named children.
        QXmlStreamReader xml(QString::fromStdString(dataSourceList_));
        struct Source {
            std::map<QString, QString> values;
        };
        std::vector<Source> sources;
        int depth = 0;
        int sourceDepth = -1;
        QString field;
        while (!xml.atEnd()) {
            xml.readNext();
            if (xml.isStartElement()) {
                ++depth;
                if (sourceDepth < 0 && depth >= 2 && xml.name() == QLatin1String("Data_Source")) {
                    sourceDepth = depth;
                    sources.emplace_back();
                } else if (sourceDepth > 0) {
                    field = xml.name().toString();
                }
            } else if (xml.isCharacters() && sourceDepth > 0 && !field.isEmpty()) {
                sources.back().values.try_emplace(field, xml.text().toString().trimmed());
            } else if (xml.isEndElement()) {
                if (depth == sourceDepth)
                    sourceDepth = -1;
                field.clear();
                --depth;
            }
        }
        if (xml.hasError())
            return;
        for (Source& source : sources) {
            const std::string server = source.values["Server_Name"].toStdString();
            // A source that names no server (the gateway walks its hosts itself, or reads files) is no service of
            // another computer: asked at an empty host it would only wait, and draw a computer without a name.
            if (server.empty())
                continue;
            const std::string type = source.values["Data_Source_Type"].toStdString();
            auto record = std::make_shared<ServiceDiagnostics>("", type, type);
            // Whether the connection is secure is the value itself, not whether one was given.
            const bool secure = source.values["Use_Secure_HTTP"] == "Yes";
            int port = secure ? 443 : 80;
            if (const int given = source.values["Port_Number"].toInt())
                port = given;
            record->setServer(server, port, secure);
            if (!HostName::isLocalHost(server))
                list.push_back(record);
        }
    } else if ((serviceType_ == "ModelStoreServer" || serviceType_ == "Access") && restQuery_) {
        const QJsonDocument document = QJsonDocument::fromJson(restQuery_->body());
        if (!document.isObject())
            return;
        const bool store = serviceType_ == "ModelStoreServer";
        const QJsonValue member = document.object().value(store ? "mongoConnection" : "connection");
        // A store that keeps its data itself names no database server.
        if (!member.isObject())
            return;
        const QJsonObject o = member.toObject();
        const std::string name = o.value(store ? "primaryServerName" : "host").toString().toStdString();
        auto record = store ? std::make_shared<ServiceDiagnostics>("mongod", "MongoDB", "mongod")
                            : std::make_shared<ServiceDiagnostics>("Access", "OrvixAccess", "OrvixAccess");
        record->setServer(name.empty() ? "localhost" : name, o.value(store ? "portNumber" : "port").toInt(0),
                          o.value("useSSL").toBool(false));
        list.push_back(record);
    }
}

bool ServiceDiagnostics::requestServerTopology()
{
    if (!client_ || serverVersionNumber(*client_) < topologyRelease)
        return false;
    connectIfNeeded();
    send("GetServerTopology");
    return true;
}

bool ServiceDiagnostics::getServerTopology(std::string& out)
{
    if (!client_)
        return false;
    if (!client_->isConnected()) {
        connectIfNeeded();
        send("GetServerTopology");
    }
    return waitFor("ServerTopology", longReplyMs, 3, out);
}

bool ServiceDiagnostics::requestServerDiagnostics()
{
    if (!client_)
        return false;
    connectIfNeeded();
    send("GetServerDiagnostics");
    return true;
}

bool ServiceDiagnostics::getServerDiagnostics(std::string& out)
{
    if (!client_)
        return false;
    if (!client_->isConnected()) {
        connectIfNeeded();
        send("GetServerDiagnostics");
    }
    return waitFor("ServerDiagnostics", longReplyMs, 3, out);
}

} // namespace Trailwick
