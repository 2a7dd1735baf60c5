#include "GatewayServer/GatewayServer.h"

#include "EntityModel/ApplicationData.h"
#include "EntityModel/DataDefinitions.h"
#include "EntityModel/EntityLoader.h"
#include "EntityModel/EntitySaver.h"
#include "EntityModel/UpdateManager.h"
#include "Foundation/Qt/Counted.h"
#include "Gateway/DataSourceConfig.h"
#include "Gateway/DataSourceFactory.h"
#include "Gateway/GatewayEntityUpdater.h"
#include "Gateway/GatewayMessages.h"
#include "Gateway/GatewayTypes.h"
#include "Gateway/Network/NetworkSources.h"
#include "Gateway/RealTimeDataSource.h"
#include "GatewayServer/PushListener.h"
#include "ServiceLayer/AccountFiles.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <filesystem>

namespace GatewayServer {

using namespace Gateway;
using EntityModel::Entity;

struct RunRequest {
    bool discover = true;
    EntityModel::ID sourceId;
    EntityModel::EntityPtr options; ///< a copy, which the worker may change
    std::vector<EntityModel::EntityPtr> templates; ///< copies of the project's SNMP templates
    MonitoredDevices devices;
    std::int64_t start = 0;
    const EntityModel::DataFactory* factory = nullptr;
    /// What the source reads, as its requester read it, while the run lasts.
    std::unique_ptr<QTemporaryDir> copies;
    /// Why the run fails before it begins: its file could not be read as its requester.
    std::string refused;
};

struct RunResult {
    bool discover = true;
    EntityModel::ID sourceId;
    bool succeeded = false;
    std::string error;
    IntegrationKit::DiscoveredItems items;
    MonitoredDevices devices;
    std::int64_t start = 0;
    QString label;
};

namespace {

std::vector<std::string> definitionFiles()
{
    return EntityModel::dataDefinitionFilePaths({"GatewayServer/config/GatewayDataDefinition",
                                                 "MeasuredDataImportTool/config/MeasuredDataDefinition"});
}

QString now()
{
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
}

const std::string& firstItem(const ServiceMessage& message)
{
    static const std::string none;
    return message.items().empty() ? none : message.items().front();
}

/// The text with each character that the project cannot hold (`isKeepableText`) as U+FFFD: a source's error may quote
/// what its peer sent.
QString printable(QString text)
{
    for (int at = 0; at < text.size(); ++at)
        if (text.at(at).isHighSurrogate() && at + 1 < text.size() && text.at(at + 1).isLowSurrogate())
            ++at;
        else if (!isKeepableText(QString(text.at(at))))
            text[at] = QChar::ReplacementCharacter;
    return text;
}

/// Runs one request on the worker thread: the source is made, run and deleted there. `stop` is the server's, which its
/// shutdown sets.
void runOnWorker(RunRequest& request, RunResult& result, IntegrationKit::Interruptor* stop)
{
    result.discover = request.discover;
    result.sourceId = request.sourceId;
    result.start = request.start;
    const std::string type = EntityModel::getStringValue(request.options.get(), Data_Source_Type_t);
    if (!request.refused.empty()) {
        result.error = request.refused;
        result.devices = std::move(request.devices);
        return;
    }
    const DataSourcePlugin* plugin = DataSourceFactory::findPlugin(type);
    std::unique_ptr<IntegrationKit::RealTimeDataSource> source(
        DataSourceFactory::createDataSourceFromOptions(request.options.get()));
    if (!source) {
        result.error = type.empty() ? "The data source names no type."
                       : !plugin    ? "There is no data source type \"" + type + "\"."
                                    : "The data source type \"" + type + "\" cannot be run here: it is not built.";
        result.devices = std::move(request.devices);
        return;
    }
    // A configuration that does not parse would map nothing: the run fails with its text rather than finding
    // devices without their types and values.
    if (const DataSourceConfig* configuration = plugin ? plugin->getConfiguration() : nullptr;
        configuration && configuration->hasError) {
        result.error = configuration->errorText.toStdString();
        result.devices = std::move(request.devices);
        return;
    }
    source->setDataFactory(request.factory);
    result.label = source->getLabel(false);
    std::vector<Entity*> templates;
    for (const EntityModel::EntityPtr& each : request.templates)
        templates.push_back(each.get());
    source->cloneTemplates(templates);
    try {
        if (request.discover) {
            result.succeeded = source->discoverDevices(stop, result.error);
            result.items = std::move(source->discoveredItems());
        } else {
            std::vector<Gateway::Device*> devices;
            for (const auto& device : request.devices.devices)
                devices.push_back(device.get());
            result.succeeded = source->monitorDevices(devices, stop, result.error);
        }
    } catch (const std::exception& failure) {
        result.succeeded = false;
        result.error = failure.what();
    }
    result.devices = std::move(request.devices);
}

} // namespace

Server::Server(QObject* parent)
    : ServiceServer(Message::serviceName, Message::defaultPort, parent), factory_(definitionFiles()),
      project_(factory_), interruptor_(std::make_shared<IntegrationKit::Interruptor>())
{
    store_ = std::make_unique<ProjectStore>();
    factory_.setLabel("Gateway");
    factory_.setFileVersion(GatewayEntityUpdater::maxVersion);
    runner_ = new QObject;
    runner_->moveToThread(&worker_);
    connect(&worker_, &QThread::finished, runner_, &QObject::deleteLater);
    worker_.setObjectName("Gateway Sources");
    worker_.start();
    registerHandlers();
}

Server::~Server()
{
    store_.reset();
    stopPushes();
    interruptor_->interrupt();
    worker_.quit();
    worker_.wait();
}

QString Server::dataFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/Orvix/GatewayServer";
}

QString Server::projectFile() const
{
    return dataFolder() + "/GatewayProject.xml";
}

bool Server::initialise(QString& error)
{
    // The network types' sources first: the configurations belong to the plug-ins that make them.
    registerNetworkDataSources();
    // Its settings may hold the SNMP agents' default community, their password: from its start they are its own.
    if (std::string why; !keepSNMPCommunityPrivate(why))
        addToLog(QString::fromStdString(why), Log::LogLevel::Warning);
    // As the gateway page does: the configurations of the types, once, before any source is made.
    std::vector<std::string> configErrors;
    DataSourceFactory::loadDataSourcePluginConfigs(QString::fromStdString(RuntimeEnvironment::installPath()) + "/config",
                                                   configErrors);
    for (const std::string& message : configErrors)
        addToLog(QString::fromStdString(message), Log::LogLevel::Warning);
    // A project of an older gateway is brought up to date as it loads.
    if (!updaterRegistered_) {
        EntityModel::UpdateManager::registerUpdater(std::make_unique<GatewayEntityUpdater>(factory_));
        updaterRegistered_ = true;
    }

    if (!QFile::exists(projectFile())) {
        if (!save(error))
            return false;
        logStorage();
        return true;
    }
    try {
        bool found = false;
        for (EntityModel::EntityPtr& entity : EntityModel::EntityLoader(factory_).loadModels(projectFile().toStdString()))
            found = found || project_.adopt(std::move(entity));
        if (!found)
            throw std::runtime_error("it holds no Gateway Project");
    } catch (const std::exception& failure) {
        QString kept = projectFile() + ".fail";
        for (int n = 0; QFile::exists(kept); ++n)
            kept = projectFile() + ".fail_" + QString::number(n);
        addToLog(QString("The project cannot be read (%1); it is kept as %2").arg(failure.what(), kept),
                 Log::LogLevel::Error);
        if (!QFile::rename(projectFile(), kept)) {
            error = "The project " + projectFile() + " cannot be read, nor kept aside: " + failure.what();
            return false;
        }
        return save(error);
    }
    logStorage();
    return true;
}

void Server::shutDown()
{
    stopPushes();
    interruptor_->interrupt();
    QString error;
    if (!save(error))
        addToLog("The project cannot be saved: " + error, Log::LogLevel::Error);
}

bool Server::save(QString& error)
{
    try {
        std::filesystem::create_directories(dataFolder().toStdString());
        EntityModel::EntitySaver(factory_).saveEntity(project_.root(), projectFile().toStdString());
        return true;
    } catch (const std::exception& failure) {
        error = failure.what();
        return false;
    }
}

void Server::getStatus(std::string& status)
{
    ServiceServer::getStatus(status);
    status += QString("<p>Data sources: %1. Devices: %2. Runs waiting: %3.</p>")
                  .arg(project_.dataSources().size())
                  .arg(project_.root().getOwnedChildEntitiesOfType(Device_t).size())
                  .arg(runsWaiting_)
                  .toStdString();
}

void Server::sendToAll(const ServiceMessage& message)
{
    notify(message);
}

ServiceMessage Server::dataSourceList() const
{
    return ServiceMessage::bytes(Message::dataSourceList,
                                 {EntityModel::EntitySaver(factory_).toXml(project_.dataSources())});
}

ServiceMessage Server::deviceList() const
{
    return ServiceMessage::bytes(Message::deviceList, {project_.deviceTreeXml()});
}

ServiceMessage Server::statusOf(const Entity& source) const
{
    QString html = "<p><b>" + QString::fromStdString(source.getName()).toHtmlEscaped() + "</b></p><table>";
    for (const TypeRef time : {Last_Discovery_t, Last_Monitoring_t, Last_Outcome_t})
        html += IntegrationKit::RealTimeDataSource::summaryRow(
            QString::fromStdString(time.getLabel()),
            QString::fromStdString(EntityModel::getStringValue(&source, EntityModel::AttributePath(Synchronisation_t) /= time)));
    html += "</table>";
    return ServiceMessage::bytes(Message::dataSourceStatus, {source.getID(), html.toStdString()});
}

void Server::changed(ServiceConnection* asker)
{
    QString error;
    if (!save(error)) {
        addToLog("The project cannot be saved: " + error, Log::LogLevel::Error);
        if (asker)
            asker->sendMessage(ServiceMessage::text("ServerError", "The change was not saved: " + error));
    }
}

void Server::refuse(ServiceConnection* asker, const std::string& request, const QString& reason)
{
    addToLog(QString("\"%1\" refused: %2").arg(QString::fromStdString(request), reason), Log::LogLevel::Warning);
    if (asker)
        asker->sendMessage(ServiceMessage::text("ServerError", QString::fromStdString(request) + ": " + reason));
}

Authorization::Table Server::authorizationTable()
{
    using namespace Authorization;
    const Callers thisComputer = owner | administrator | localAccount;
    constexpr std::uint32_t entities = 16u << 20; // a source's configuration, a device list
    return {
        {Message::getDataSourceList, administration},
        {Message::getDeviceList, thisComputer},
        {Message::addNewDataSource, administration, Subject::Server, entities},
        {Message::updatedDataSource, administration, Subject::Server, entities},
        {Message::deleteDataSource, administration},
        {Message::runDataSourceDiscover, administration},
        {Message::runDataSourceMonitor, administration},
        {Message::getDataSourceStatus, thisComputer},
        {Message::getRoomDeviceList, thisComputer},
        {Message::runDataSourceFeedback, administration},
        {Message::getSNMPTemplates, administration},
        {Message::getWebServiceOptions, administration},
        {Message::updatedSNMPTemplates, administration, Subject::Server, entities},
        {Message::updatedWebServiceOptions, administration, Subject::Server, entities},
        {Message::getStorageOptions, administration},
        {Message::updatedStorageOptions, administration, Subject::Server, entities},
        {Message::deleteDevices, administration},
        {Message::createDeviceGroup, administration},
        {Message::createTemperatureSensor, administration},
        {Message::createHumiditySensor, administration},
        {Message::importFile, administration},
        {Message::movedEntity, administration},
        {Message::modifiedEntities, administration, Subject::Server, entities},
        {Message::reloadFromModelStore, administration},
    };
}

void Server::registerHandlers()
{
    setAuthorization(authorizationTable());
    // Each list or option set that goes out after a change, to those who may ask for it: the sources and options
    // hold the sources' and the push interface's credentials.
    declareNotice(Message::dataSourceList, Message::getDataSourceList);
    declareNotice(Message::dataSourceStatus, Message::getDataSourceStatus);
    declareNotice(Message::deviceList, Message::getDeviceList);
    declareNotice(Message::snmpTemplates, Message::getSNMPTemplates);
    declareNotice(Message::webServiceOptions, Message::getWebServiceOptions);
    declareNotice(Message::storageOptions, Message::getStorageOptions);
    using Connection = ServiceConnection*;
    using Request = const ServiceMessage&;
    handle(Message::getDataSourceList, [this](Connection asker, Request) { asker->sendMessage(dataSourceList()); });
    handle(Message::getDeviceList, [this](Connection asker, Request) { asker->sendMessage(deviceList()); });
    handle(Message::addNewDataSource, [this](Connection asker, Request message) { addDataSource(asker, message); });
    handle(Message::updatedDataSource, [this](Connection asker, Request message) { updateDataSource(asker, message); });
    handle(Message::deleteDataSource, [this](Connection asker, Request message) { deleteDataSource(asker, message); });
    handle(Message::runDataSourceDiscover,
           [this](Connection asker, Request message) { runDataSource(asker, message, true); });
    handle(Message::runDataSourceMonitor,
           [this](Connection asker, Request message) { runDataSource(asker, message, false); });
    handle(Message::getDataSourceStatus, [this](Connection asker, Request message) {
        if (const Entity* source = project_.findDataSource(firstItem(message)))
            asker->sendMessage(statusOf(*source));
        else
            refuse(asker, message.getId(), "there is no data source " + QString::fromStdString(firstItem(message)));
    });
    handle(Message::getRoomDeviceList, [this](Connection asker, Request message) {
        asker->sendMessage(ServiceMessage::bytes(Message::roomDeviceList, {project_.roomDevicesXml(message.items())}));
    });
    handle(Message::runDataSourceFeedback, [this](Connection asker, Request message) {
        refuse(asker, message.getId(), "no data source of this server writes values back");
    });
    for (const char* name : {Message::getSNMPTemplates, Message::getWebServiceOptions})
        handle(name, [this](Connection asker, Request message) {
            asker->sendMessage(optionsMessage(message.getId() == Message::getSNMPTemplates));
        });
    for (const char* name : {Message::updatedSNMPTemplates, Message::updatedWebServiceOptions})
        handle(name, [this](Connection asker, Request message) {
            updateOptions(asker, message, message.getId() == Message::updatedSNMPTemplates);
        });
    handle(Message::getStorageOptions,
           [this](Connection asker, Request) { asker->sendMessage(storageOptionsMessage()); });
    handle(Message::updatedStorageOptions,
           [this](Connection asker, Request message) { updateStorageOptions(asker, message); });
    handle(Message::deleteDevices, [this](Connection asker, Request message) { deleteDevices(asker, message); });
    handle(Message::createDeviceGroup,
           [this](Connection asker, Request message) { createDeviceGroup(asker, message); });
    for (const char* name : {Message::createTemperatureSensor, Message::createHumiditySensor})
        handle(name, [this](Connection asker, Request message) {
            createSensor(asker, message, message.getId() == Message::createHumiditySensor);
        });
    handle(Message::importFile, [this](Connection asker, Request message) { importFile(asker, message); });
    handle(Message::movedEntity, [this](Connection asker, Request message) { moveEntity(asker, message); });
    handle(Message::modifiedEntities, [this](Connection asker, Request message) { modifyEntities(asker, message); });
    handle(Message::reloadFromModelStore,
           [this](Connection asker, Request message) { reloadFromModelStore(asker, message); });
}

void Server::addDataSource(ServiceConnection* asker, const ServiceMessage& message)
{
    std::vector<EntityModel::EntityPtr> entities;
    try {
        entities = EntityModel::EntityLoader(factory_).parseModels(firstItem(message), message.getId());
    } catch (const std::exception& failure) {
        return refuse(asker, message.getId(), QString("the entity XML does not load: ") + failure.what());
    }
    if (entities.size() != 1 || !entities.front() || !entities.front()->is(Data_Source_t))
        return refuse(asker, message.getId(), "the XML must hold one Data Source");
    EntityModel::EntityPtr source = std::move(entities.front());
    // A source that comes again, or whose ID the project uses, gets a fresh ID.
    if (project_.root().findEntity(source->getID()))
        source = source->duplicate();
    Entity& added = project_.root().link(Data_Sources_t).insert(std::move(source));
    changed(asker);
    sendToAll(dataSourceList());
    sendToAll(statusOf(added));
}

void Server::updateDataSource(ServiceConnection* asker, const ServiceMessage& message)
{
    if (message.items().size() < 2)
        return refuse(asker, message.getId(), "it needs the data source's ID and its XML");
    Entity* held = project_.findDataSource(message.items()[0]);
    if (!held)
        return refuse(asker, message.getId(), "there is no data source " + QString::fromStdString(message.items()[0]));
    std::vector<EntityModel::EntityPtr> entities;
    try {
        entities = EntityModel::EntityLoader(factory_).parseModels(message.items()[1], message.getId());
    } catch (const std::exception& failure) {
        return refuse(asker, message.getId(), QString("the entity XML does not load: ") + failure.what());
    }
    if (entities.size() != 1 || !entities.front() || !entities.front()->is(Data_Source_t))
        return refuse(asker, message.getId(), "the XML must hold one Data Source");
    // The new values under the held ID; the run times stay the server's.
    EntityModel::EntityPtr source = std::move(entities.front());
    for (const TypeRef time : {Last_Discovery_t, Last_Monitoring_t, Last_Outcome_t}) {
        const auto path = EntityModel::AttributePath(Synchronisation_t) /= time;
        source->setValue(path, EntityModel::getStringValue(held, path));
    }
    const EntityModel::ID id = held->getID();
    EntityModel::Entities all = project_.root().link(Data_Sources_t).getEntities();
    const auto index = static_cast<int>(std::find(all.begin(), all.end(), held) - all.begin());
    Entity::destroy({held});
    source->setID(id);
    project_.root().link(Data_Sources_t).insert(std::move(source), index);
    changed(asker);
    sendToAll(dataSourceList());
}

void Server::deleteDataSource(ServiceConnection* asker, const ServiceMessage& message)
{
    Entity* held = project_.findDataSource(firstItem(message));
    if (!held)
        return refuse(asker, message.getId(), "there is no data source " + QString::fromStdString(firstItem(message)));
    Entity::destroy({held});
    changed(asker);
    sendToAll(dataSourceList());
}

void Server::runDataSource(ServiceConnection* asker, const ServiceMessage& message, bool discover)
{
    const Entity* source = project_.findDataSource(firstItem(message));
    if (!source)
        return refuse(asker, message.getId(), "there is no data source " + QString::fromStdString(firstItem(message)));
    auto request = std::make_shared<RunRequest>();
    request->discover = discover;
    request->sourceId = source->getID();
    request->options = source->copy();
    request->factory = &factory_;
    for (const Entity* each : snmpTemplates())
        request->templates.push_back(each->copy());
    if (!discover)
        request->devices = project_.devicesOf(source->getID());
    request->start = QDateTime::currentSecsSinceEpoch();
    // A source that reads a file reads it as the requester of the run may, not with the server's rights: it is given
    // a copy, taken through no link. One that the requester may not read fails the run, saying why and nothing of it;
    // one that is not there, where the requester may look, is not there for the source either. A File source's maps
    // are files that it names as well: read with the server's rights, a map would give the requester's own rows the
    // second column of a file that only the server may read.
    // The type as the registry finds it, whatever the case of its name: a source of the type "file" is a File source.
    // A source of the type "URL" reads its file only when its type is not written exactly so, and its maps in either
    // mode, as the source decides for itself.
    const std::string type = EntityModel::getStringValue(source, Data_Source_Type_t);
    const DataSourcePlugin* plugin = DataSourceFactory::findPlugin(type);
    const std::string kind = plugin ? plugin->getName() : std::string();
    const bool fileSource = kind == "File" || kind == "URL";
    std::vector<std::pair<Entity*, TypeRef>> named;
    if (kind == "ExchangeSet" || (fileSource && type != "URL"))
        named.emplace_back(request->options.get(), TypeRef("Filename"));
    if (Entity* fileOptions = fileSource && request->options->findAttribute(TypeRef("FileOptions"))
                                  ? request->options->link(TypeRef("FileOptions")).getEntity()
                                  : nullptr)
        for (const char* map : {"Device Type Map", "Name and Unit Map"})
            named.emplace_back(fileOptions, TypeRef(map));
    const std::optional<AccountFiles::Account> account =
        asker->peerIdentity().isKnown() ? AccountFiles::accountOf(asker->peerIdentity().uid) : std::nullopt;
    for (std::size_t index = 0; index < named.size(); ++index) {
        const auto& [holder, option] = named[index];
        const QString path = QString::fromStdString(EntityModel::getStringValue(holder, option));
        if (path.isEmpty() || !request->refused.empty())
            continue;
        if (!request->copies)
            request->copies = std::make_unique<QTemporaryDir>();
        // Each file in a folder of its own, so that a map named as the data file is does not replace it.
        const QString folder = QString::number(index);
        const QString name = QFileInfo(path).fileName();
        const QString copy =
            request->copies->filePath(folder + '/' + (name.isEmpty() ? QStringLiteral("file") : name));
        QString why;
        if (!account) {
            why = "Its file is read as the requester's account, and this request's has none on this computer.";
        } else if (AccountFiles::resolved(path).isEmpty() && AccountFiles::searchRefusal(*account, path).isEmpty()) {
            // Left out of the copies: the source finds no file.
        } else if (QByteArray bytes; (why = AccountFiles::readAs(*account, path, bytes, largestImport)).isEmpty() &&
                                     (option != TypeRef("Filename") || (why = unpackedRefusal(bytes, path)).isEmpty())) {
            QFile file(copy);
            if (!request->copies->isValid() || !QDir().mkpath(QFileInfo(copy).path()) ||
                !file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.flush())
                why = "Its file cannot be kept for the run.";
        }
        request->refused = why.toStdString();
        holder->setValue(EntityModel::AttributePath(option), copy.toStdString());
    }
    // A data source name names a database that this computer's ODBC was given. A connection string ("DRIVER=...;
    // Database=..."), or a file of one (".dsn"), names its driver and database itself, and a database file that it
    // names would be opened with the server's rights: only the server's owner, whose rights those are, runs one.
    if (const QString connection = QString::fromStdString(EntityModel::getStringValue(source, "ODBC Connection Name"));
        request->refused.empty() && callerOf(*asker, &message) != Authorization::Caller::Owner &&
        (connection.contains('=') || connection.contains(';') || connection.contains(".dsn", Qt::CaseInsensitive)))
        request->refused = "Its ODBC Connection Name is a connection string, which names a driver and a database of "
                           "its own: it is run only for the server's owner. Another account names a data source of "
                           "this computer's ODBC.";
    ++runsWaiting_;
    QMetaObject::invokeMethod(
        runner_,
        [this, request, stop = interruptor_] {
            auto result = std::make_shared<RunResult>();
            // A shutdown stops the run under way: the sources that ask the stop end it within a request.
            runOnWorker(*request, *result, stop.get());
            request->options.reset();
            QMetaObject::invokeMethod(this, [this, result] { runFinished(result); }, Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}

void Server::runFinished(std::shared_ptr<RunResult> result)
{
    --runsWaiting_;
    Entity* source = project_.findDataSource(result->sourceId);
    if (!source) {
        addToLog("A run ended for a data source that was deleted meanwhile", Log::LogLevel::Informational);
        return;
    }
    const char* run = result->discover ? "Discovery" : "Monitoring";
    // What a source found comes from its peers (an agent, a web server, a file): a text that the project cannot hold
    // fails the run, saying which, rather than ending the server as it is merged.
    if (result->succeeded)
        if (const QString why = result->discover ? GatewayProject::textRefusal(result->items)
                                                 : GatewayProject::textRefusal(result->devices);
            !why.isEmpty()) {
            result->succeeded = false;
            result->error = why.toStdString();
        }
    QString outcome;
    if (result->succeeded) {
        const MergeCount count =
            result->discover
                ? project_.mergeDiscovery(result->sourceId, result->label, result->items, result->start)
                : project_.mergeMeasurements(result->devices, result->start);
        const std::size_t removed = result->discover ? project_.removeOtherRooms(result->sourceId, result->items) : 0;
        outcome = result->discover
                      ? QString("%1 succeeded: %2, %3, %4.")
                            .arg(run, counted(count.groups, "group"), counted(count.devices, "device"),
                                 counted(count.connections, "connection")) +
                            (removed == 0 ? QString()
                                          : QString(" Removed %1 found before in rooms that it no longer names.")
                                                .arg(removed == 1 ? QString("1 group or device")
                                                                  : QString("%1 groups and devices").arg(removed)))
                      : QString("%1 succeeded: %2 of %3.")
                            .arg(run, counted(count.values, "value"), counted(count.devices, "device"));
        if (count.curvesLeftOut > 0)
            outcome += QString(" %1 measured values were left out: a device keeps %2 at most.")
                           .arg(count.curvesLeftOut)
                           .arg(MeasuredBudget::curvesPerDevice);
    } else {
        outcome = QString("%1 failed.").arg(run);
    }
    if (!result->error.empty()) {
        // One line, as the log and the source's row show it: a source's lines (one a host that did not answer) are
        // joined as words, where the log wrote their breaks as "\n".
        QStringList lines = QString::fromStdString(result->error).split('\n', Qt::SkipEmptyParts);
        for (QString& line : lines)
            line = line.trimmed();
        lines.removeAll(QString());
        outcome += " " + printable(lines.join("; "));
    }
    const auto sync = EntityModel::AttributePath(Synchronisation_t);
    source->setValue(EntityModel::AttributePath(sync) /= (result->discover ? Last_Discovery_t : Last_Monitoring_t),
                     now().toStdString());
    source->setValue(EntityModel::AttributePath(sync) /= Last_Outcome_t, outcome.toStdString());
    addToLog(QString::fromStdString(source->getName()) + ": " + outcome,
             result->succeeded ? Log::LogLevel::Informational : Log::LogLevel::Warning);
    changed(nullptr);
    if (result->succeeded)
        sendToAll(deviceList());
    sendToAll(statusOf(*source));
    if (result->succeeded && result->discover)
        keepInModelStore(QString::fromStdString(source->getName()) + ": " + outcome);
}

} // namespace GatewayServer
