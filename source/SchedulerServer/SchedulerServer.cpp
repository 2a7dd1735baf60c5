#include "SchedulerServer/SchedulerServer.h"

#include "EntityModel/ApplicationData.h"
#include "EntityModel/DataDefinitions.h"
#include "EntityModel/EntityLoader.h"
#include "EntityModel/EntitySaver.h"
#include "EntityModel/ServerList.h"
#include "SchedulerModel/SchedulerMessages.h"
#include "SchedulerModel/TemplateNames.h"
#include "SchedulerServer/QueueProbe.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <csignal>
#include <filesystem>
#include <set>

namespace Scheduler {

namespace {

using EntityModel::Entity;
using EntityModel::TypeRef;

const TypeRef schedulerType("Scheduler");
const TypeRef taskType("Task");
const TypeRef templateType("Inventory Template");
const TypeRef queueType("HPC Queue");
const TypeRef tasksList("Tasks");
const TypeRef templatesList("Inventory Templates");
const TypeRef queuesList("HPC Queues");
const char* const lastRun = "Last Run";
constexpr int stopWaitMs = 4000;

/// `$XDG_DATA_HOME/Orvix/SchedulerServer`.
QString dataFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/Orvix/SchedulerServer";
}

/// The definitions of the scheduler, and of the queue's details that a probe reads.
std::vector<std::string> definitionFiles()
{
    return EntityModel::dataDefinitionFilePaths({"HPCServices/config/HPCServicesDataDefinition",
                                                 "SolverServer/config/SolverServerDataDefinition",
                                                 "SchedulerServer/config/SchedulerDataDefinition"});
}

/// An ID list: IDs joined by ",", none for an empty text.
std::vector<std::string> splitIds(const std::string& text)
{
    std::vector<std::string> ids;
    for (const QString& id : QString::fromStdString(text).split(',', Qt::SkipEmptyParts))
        if (!id.trimmed().isEmpty())
            ids.push_back(id.trimmed().toStdString());
    return ids;
}

/// The fields of a request: its byte strings, or the lines of its text.
std::vector<std::string> fieldsOf(const ServiceMessage& message)
{
    if (message.format() == ServiceMessageFormat::ByteStrings)
        return message.items();
    std::vector<std::string> fields;
    for (const QString& line : message.getData().split('\n'))
        fields.push_back(line.toStdString());
    return fields;
}

QString now()
{
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
}

/// The state of a run and the time: "Failed: ... restart it, 2027-...", without the full stop that a message ends with.
QString stamped(QString state)
{
    while (state.endsWith('.') || state.endsWith(' '))
        state.chop(1);
    return state + ", " + now();
}

/// A model's name as a folder name: one plain component of the download folder.
QString folderNameOf(const QString& model)
{
    QString name;
    for (const QChar c : model)
        name += c.isLetterOrNumber() || c == '-' || c == '_' || c == ' ' || c == '.' ? c : QChar('_');
    name = name.trimmed();
    if (name.isEmpty() || name == "." || name == "..")
        name = "model";
    return name;
}

/// The user's model store (the first row of the list, or this computer's own): host, port, whether it is secure and
/// whether the user chose, for that row in Helmstead's settings, to ignore its certificate errors.
std::optional<QJsonObject> storeOptions()
{
    const std::optional<EntityModel::ListedServer> store = ServiceSettings::usersModelStore();
    if (!store)
        return std::nullopt;
    return QJsonObject{{"modelStoreServerName", QString::fromStdString(store->host)},
                       {"modelStorePortNumber", store->port},
                       {"modelStoreUseSSL", store->secure},
                       {"modelStoreIgnoreSSLErrors", store->ignoreSslErrors}};
}

/// The stem and the first number from `first` on that no entity of the list is named with ("Nightly 2").
std::string freeName(const EntityModel::EntityLink& list, const std::string& stem, int first)
{
    std::set<std::string> names;
    for (const Entity* entity : list.getEntities())
        names.insert(entity->text("Name"));
    int number = first;
    while (names.contains(stem + ' ' + std::to_string(number)))
        ++number;
    return stem + ' ' + std::to_string(number);
}

/// The first line of Rovarozez's output that tells of a failure, without its marks (the command's number and ">",
/// "Error: "), after the name of its command. A message that failed ("Failed to connect ...") is followed by the
/// command's error, which says what came of it.
QString firstError(const QString& output)
{
    static const QRegularExpression mark("^\\d*>\\s*");
    // The closing count ("Completed 0 of 1 Commands. 1 failed.") says that, not what.
    static const QRegularExpression summary("^(Successfully )?Completed \\d+ of \\d+ Commands\\.");
    const auto tells = [](const QString& line) {
        return line.contains("fail", Qt::CaseInsensitive) || line.contains("error", Qt::CaseInsensitive) ||
               line.contains("cannot", Qt::CaseInsensitive);
    };
    QString found, command;
    for (const QString& raw : output.split('\n')) {
        const QRegularExpressionMatch prefix = mark.match(raw.trimmed());
        QString line = raw.trimmed().mid(prefix.hasMatch() ? prefix.capturedLength() : 0).trimmed();
        const bool error = line.startsWith("Error: ");
        if (error)
            line = line.mid(7).trimmed();
        if (line.isEmpty() || line.contains(summary))
            continue;
        if (found.isEmpty() && line.startsWith("Start ")) {
            command = line.mid(6) + ": ";
            continue;
        }
        if (found.isEmpty()) {
            if (!error && !tells(line))
                continue;
            if (error)
                return command + line;
            found = command + line;
        } else if (error) {
            return found + (found.endsWith('.') ? " " : ". ") + line;
        } else if (line.startsWith("End ")) {
            break;
        }
    }
    return found;
}

/// The messages of the run's commands that Rovarozez marks so, without their marks and their full stops, joined.
QString markedOf(const QString& output, const QString& mark)
{
    const QRegularExpression marked("^\\s*\\d*>\\s*" + QRegularExpression::escape(mark) + "(.+?)\\.?\\s*$");
    QStringList said;
    for (const QString& line : output.split('\n'))
        if (const QRegularExpressionMatch match = marked.match(line); match.hasMatch())
            said << match.captured(1);
    return said.join("; ");
}

/// What the run's commands say they did.
QString outcomesOf(const QString& output)
{
    return markedOf(output, "Outcome: ");
}

/// What the run's commands say that they did not do of what was asked, though they ran to their end (a solve whose
/// solution has not converged): the messages that Rovarozez marks "Shortfall: ", each beginning with its state.
QString shortfallsOf(const QString& output)
{
    return markedOf(output, "Shortfall: ");
}

} // namespace

SchedulerServer::SchedulerServer(QObject* parent)
    : ServiceServer(QString::fromUtf8(serviceName.data(), static_cast<int>(serviceName.size())), defaultPort, parent),
      factory_(definitionFiles())
{
    factory_.setLabel("SchedulerServer");
    setAuthorization(authorizationTable());
    // The list that goes out after every change is the one that "GetTaskList" reads, store tokens and all.
    declareNotice(Message::taskList, Message::getTaskList);
    using Request = const ServiceMessage&;
    handle(Message::getTaskList, [this](ServiceConnection* asker, Request) { sendTaskList(asker); });
    handle(Message::getHPCQueueInfo, [this](ServiceConnection* asker, Request) { sendQueueList(asker); });
    for (const char* name : {Message::addNewTaskEntity, Message::addNewHPCSolveTask})
        handle(name,
               [this](ServiceConnection* asker, Request message) { addEntity(asker, message, taskType, tasksList); });
    handle(Message::addNewInventoryTemplate, [this](ServiceConnection* asker, Request message) {
        addEntity(asker, message, templateType, templatesList);
    });
    handle(Message::modifiedEntities,
           [this](ServiceConnection* asker, Request message) { modifyEntities(asker, message); });
    handle(Message::movedEntity, [this](ServiceConnection* asker, Request message) { moveEntity(asker, message); });
    handle(Message::deleteTasks, [this](ServiceConnection* asker, Request message) { deleteEntities(asker, message); });
    handle(Message::duplicateTasks,
           [this](ServiceConnection* asker, Request message) { duplicateTasks(asker, message); });
    handle(Message::runTasks, [this](ServiceConnection* asker, Request message) { runTasks(asker, message); });
}

Authorization::Table SchedulerServer::authorizationTable()
{
    using namespace Authorization;
    constexpr std::uint32_t entities = 16u << 20; // a task list with its models' options
    return {
        {"GetStatus", administration},
        {Message::getTaskList, administration},
        {Message::getHPCQueueInfo, administration},
        {Message::addNewTaskEntity, administration, Subject::Server, entities},
        {Message::addNewHPCSolveTask, administration, Subject::Server, entities},
        {Message::addNewInventoryTemplate, administration, Subject::Server, entities},
        {Message::modifiedEntities, administration, Subject::Server, entities},
        {Message::movedEntity, administration},
        {Message::deleteTasks, administration},
        {Message::duplicateTasks, administration},
        {Message::runTasks, administration},
    };
}

bool SchedulerServer::isAdministrator(const PeerIdentity& identity) const
{
    if (ServiceServer::isAdministrator(identity))
        return true;
    // The queue's administrators, as the queue's settings name them now.
    static QElapsedTimer read;
    static QString group;
    if (!read.isValid() || read.elapsed() > 5000) {
        group = ServiceSettings::read("QuorvaneSolverQueue").administratorGroup;
        read.start();
    }
    return identity.isKnown() && Accounts::isInGroup(identity.uid, group);
}

SchedulerServer::~SchedulerServer()
{
    if (run_) {
        run_->disconnect(this);
        run_->kill();
        run_->waitForFinished(1000);
    }
}

QString SchedulerServer::stateFile() const
{
    return dataFolder() + "/Scheduler.xml";
}

QString SchedulerServer::downloadFolder() const
{
    const QSettings settings(ServiceSettings::filePath(serverName()), QSettings::IniFormat);
    const QString folder = settings.value("ModelStoreDownloadFolder").toString();
    return folder.isEmpty() ? dataFolder() + "/Models" : folder;
}

bool SchedulerServer::initialise(QString& error)
{
    const std::string path = stateFile().toStdString();
    root_ = factory_.createNewEntity(schedulerType, "Scheduler");
    if (!QFile::exists(stateFile()))
        return saveFresh(error);
    try {
        bool found = false;
        for (EntityModel::EntityPtr& entity : EntityModel::EntityLoader(factory_).loadModels(path))
            if (!found && entity && entity->is(schedulerType)) {
                root_ = std::move(entity);
                found = true;
            }
        if (!found)
            throw std::runtime_error("it holds no Scheduler");
    } catch (const std::exception& failure) {
        // The file is kept for whoever wants to mend it, and the server begins afresh.
        QString kept = stateFile() + ".fail";
        for (int n = 0; QFile::exists(kept); ++n)
            kept = stateFile() + ".fail_" + QString::number(n);
        addToLog(QString("The state cannot be read (%1); it is kept as %2").arg(failure.what(), kept),
                 Log::LogLevel::Error);
        if (!QFile::rename(stateFile(), kept)) {
            error = "The state " + stateFile() + " cannot be read, nor kept aside: " + failure.what();
            return false;
        }
        root_ = factory_.createNewEntity(schedulerType, "Scheduler");
        return saveFresh(error);
    }
    // A run that was under way when the server stopped did not finish.
    bool mended = false;
    for (Entity* task : root_->link(tasksList).getEntities())
        if (task->text(lastRun).starts_with("Running")) {
            task->setValue(lastRun, ("Failed: the server stopped during the run, " + now()).toStdString());
            mended = true;
        }
    saved_ = EntityModel::EntitySaver(factory_).toXml(*root_);
    return !mended || saveFresh(error);
}

bool SchedulerServer::saveFresh(QString& error)
{
    // Saved at once, so that the scheduler keeps its ID from the first start on.
    try {
        std::filesystem::create_directories(dataFolder().toStdString());
        EntityModel::EntitySaver(factory_).saveEntity(*root_, stateFile().toStdString());
        saved_ = EntityModel::EntitySaver(factory_).toXml(*root_);
        return true;
    } catch (const std::exception& failure) {
        error = failure.what();
        return false;
    }
}

void SchedulerServer::shutDown()
{
    stopping_ = true;
    pendingRuns_.clear();
    if (run_ && run_->state() != QProcess::NotRunning) {
        // As Ctrl-C would: Rovarozez stops its solve and its run.
        ::kill(static_cast<pid_t>(run_->processId()), SIGINT);
        if (!run_->waitForFinished(stopWaitMs)) {
            run_->kill();
            run_->waitForFinished(500);
        }
    }
    if (!runningTask_.empty()) {
        setLastRun(runningTask_, "Failed: the server was stopped during the run, " + now());
        runningTask_.clear();
    }
    changed(nullptr);
}

void SchedulerServer::getStatus(std::string& status)
{
    ServiceServer::getStatus(status);
    status += QString("<p>Tasks: %1. Inventory templates: %2. Queues: %3. Runs waiting: %4%5.</p>")
                  .arg(root_->link(tasksList).size())
                  .arg(root_->link(templatesList).size())
                  .arg(root_->link(queuesList).size())
                  .arg(pendingRuns_.size())
                  .arg(runningTask_.empty() ? "" : ", one running")
                  .toStdString();
}

QByteArray SchedulerServer::taskListXml() const
{
    return QByteArray::fromStdString(EntityModel::EntitySaver(factory_).toXml(EntityModel::Entities{root_.get()}));
}

void SchedulerServer::sendTaskList(ServiceConnection* connection) const
{
    if (connection)
        connection->sendMessage(ServiceMessage::bytes(Message::taskList, {taskListXml().toStdString()}));
}

void SchedulerServer::changed(ServiceConnection* asker)
{
    try {
        std::filesystem::create_directories(dataFolder().toStdString());
        EntityModel::EntitySaver(factory_).saveEntity(*root_, stateFile().toStdString());
        saved_ = EntityModel::EntitySaver(factory_).toXml(*root_);
    } catch (const std::exception& failure) {
        addToLog(QString("The state cannot be saved: ") + failure.what(), Log::LogLevel::Error);
        // A client's change that the state cannot hold is undone: listed to every client, it was lost at a kill of
        // the server. The server's own records (a run's start and end) stay, as they tell what is under way.
        if (asker && undoUnsaved())
            asker->sendMessage(ServiceMessage::text(
                "ServerError", QString("The change was not saved, and is undone: ") + failure.what()));
        else if (asker)
            asker->sendMessage(
                ServiceMessage::text("ServerError", QString("The change was not saved: ") + failure.what()));
    }
    notify(ServiceMessage::bytes(Message::taskList, {taskListXml().toStdString()}));
}

bool SchedulerServer::undoUnsaved()
{
    if (saved_.empty())
        return false;
    try {
        for (EntityModel::EntityPtr& entity : EntityModel::EntityLoader(factory_).parseModels(saved_, "state"))
            if (entity && entity->is(schedulerType)) {
                root_ = std::move(entity);
                return true;
            }
    } catch (const std::exception& failure) {
        addToLog(QString("The state as last saved does not load again: ") + failure.what(), Log::LogLevel::Error);
    }
    return false;
}

void SchedulerServer::refuse(ServiceConnection* asker, const std::string& request, const QString& reason)
{
    addToLog(QString("\"%1\" refused: %2").arg(QString::fromStdString(request), reason), Log::LogLevel::Warning);
    sendTaskList(asker);
}

std::optional<SchedulerServer::EntityList> SchedulerServer::parseEntities(const std::string& xml, const char* request)
{
    try {
        return EntityModel::EntityLoader(factory_).parseModels(xml, request);
    } catch (const std::exception& failure) {
        addToLog(QString("\"%1\": the entity XML does not load: %2").arg(request, failure.what()),
                 Log::LogLevel::Warning);
        return std::nullopt;
    }
}

void SchedulerServer::addEntity(ServiceConnection* asker, const ServiceMessage& message, TypeRef type, TypeRef list)
{
    std::optional<EntityList> entities = parseEntities(message.getStringData(), message.getId().c_str());
    if (!entities)
        return sendTaskList(asker);
    if (entities->size() != 1 || !entities->front()->is(type))
        return refuse(asker, message.getId(),
                      QString("it must hold one %1").arg(QString::fromStdString(type.getName())));
    EntityModel::EntityPtr entity = std::move(entities->front());
    // A taken ID, anywhere in the state, gets a new one; so do those below it.
    bool taken = false;
    for (const Entity* part : entity->getSubtree())
        taken = taken || root_->findEntity(part->getID()) != nullptr;
    if (taken)
        entity = entity->duplicate();
    if (entity->is(taskType)) {
        entity->setValue(lastRun, "");
        // A task given no name is named after its kind, with the first number that no task of the list has: a
        // list of tasks that all read "Task" cannot be told apart.
        if (QString::fromStdString(entity->text("Name")).trimmed().isEmpty()) {
            std::string kind = entity->choice("Task Type").getName();
            if (kind.empty() || kind == TaskKind::undefined)
                kind = "Task";
            else if (kind == TaskKind::gatewaySynchronise)
                kind = "Gateway Synchronise"; // as Helmstead's New Task menu names it
            entity->setValue("Name", freeName(root_->link(list), kind, 1));
        }
    } else if (entity->is(templateType) && QString::fromStdString(entity->text("Name")).trimmed().isEmpty()) {
        // Not a name under which Helmstead shows one kept without a name: that one would show under another.
        entity->setValue("Name", newTemplateName(root_->link(list).getEntities()));
    }
    try {
        root_->link(list).insert(std::move(entity));
    } catch (const std::exception& failure) {
        return refuse(asker, message.getId(), failure.what());
    }
    changed(asker);
}

void SchedulerServer::modifyEntities(ServiceConnection* asker, const ServiceMessage& message)
{
    std::optional<EntityList> entities = parseEntities(message.getStringData(), message.getId().c_str());
    if (!entities)
        return sendTaskList(asker);
    // All are checked before any is replaced: a request changes everything that it names, or nothing.
    std::set<std::string> seen;
    for (const EntityModel::EntityPtr& entity : *entities) {
        const bool isRoot = entity->getID() == root_->getID();
        const Entity* old = isRoot ? root_.get() : root_->findEntity(entity->getID());
        if (!old)
            return refuse(asker, message.getId(), QString("no entity has the ID %1").arg(entity->getID().c_str()));
        if (old->getType() != entity->getType() || !(isRoot || old->is(taskType) || old->is(templateType)))
            return refuse(asker, message.getId(),
                          QString("%1 is a %2, not a %3")
                              .arg(entity->getID().c_str(), old->getType().getName().c_str(),
                                   entity->getType().getName().c_str()));
        if (!seen.insert(entity->getID()).second)
            return refuse(asker, message.getId(), QString("%1 is named twice").arg(entity->getID().c_str()));
        // A task that a list shows by its name keeps one: an edit that empties it changes nothing.
        const EntityModel::Entities tasks =
            isRoot ? entity->link(tasksList).getEntities() : EntityModel::Entities{entity.get()};
        for (const Entity* task : tasks)
            if (task->is(taskType) && QString::fromStdString(task->text("Name")).trimmed().isEmpty())
                return refuse(asker, message.getId(),
                              QString("the task %1 would have no name").arg(task->getID().c_str()));
    }
    for (EntityModel::EntityPtr& entity : *entities) {
        if (entity->getID() == root_->getID()) {
            // The server alone says how a run went, here too: each task keeps its own, a new one has none.
            for (Entity* task : entity->link(tasksList).getEntities()) {
                const Entity* before = root_->findEntity(task->getID());
                task->setValue(lastRun, before && before->is(taskType) ? before->text(lastRun) : "");
            }
            root_ = std::move(entity);
            continue;
        }
        Entity* old = root_->findEntity(entity->getID());
        if (!old)
            continue; // it went with a scheduler that was replaced before it
        if (old->is(taskType))
            entity->setValue(lastRun, old->text(lastRun)); // the server alone says how a run went
        EntityModel::EntityLink* link = old->getOwnerLink();
        const EntityModel::Entities siblings = link->getEntities();
        const int position = static_cast<int>(std::ranges::find(siblings, old) - siblings.begin());
        old->detach();
        try {
            link->insert(std::move(entity), position);
        } catch (const std::exception& failure) {
            addToLog(QString("\"ModifiedEntities\": ") + failure.what(), Log::LogLevel::Warning);
        }
    }
    changed(asker);
}

void SchedulerServer::moveEntity(ServiceConnection* asker, const ServiceMessage& message)
{
    const std::vector<std::string> fields = fieldsOf(message);
    if (fields.size() != 2)
        return refuse(asker, message.getId(), "it needs the ID of the entity and that of its new owner");
    Entity* moved = root_->findEntity(fields[0]);
    Entity* owner = fields[1] == root_->getID() ? root_.get() : root_->findEntity(fields[1]);
    if (!moved || moved == root_.get() || !owner)
        return refuse(asker, message.getId(), "no such entity or owner");
    if (owner->isWithin(*moved))
        return refuse(asker, message.getId(), "an entity cannot move into itself");
    const std::vector<EntityModel::EntityLink*> links = owner->getAvailableEntityLinks(moved->getType());
    if (links.empty())
        return refuse(asker, message.getId(),
                      QString("a %1 cannot hold a %2")
                          .arg(owner->getType().getName().c_str(), moved->getType().getName().c_str()));
    try {
        moved->moveTo(*links.front());
    } catch (const std::exception& failure) {
        return refuse(asker, message.getId(), failure.what());
    }
    changed(asker);
}

void SchedulerServer::deleteEntities(ServiceConnection* asker, const ServiceMessage& message)
{
    EntityModel::Entities doomed;
    for (const std::string& id : splitIds(message.getStringData())) {
        Entity* entity = root_->findEntity(id);
        if (!entity || !(entity->is(taskType) || entity->is(templateType)) || entity->getParent() == nullptr)
            return refuse(asker, message.getId(), QString("%1 is no task or inventory template").arg(id.c_str()));
        if (entity->getOwnerEntity() == root_.get() && std::ranges::find(doomed, entity) == doomed.end())
            doomed.push_back(entity);
    }
    Entity::destroy(doomed);
    changed(asker);
}

void SchedulerServer::duplicateTasks(ServiceConnection* asker, const ServiceMessage& message)
{
    EntityModel::Entities tasks;
    for (const std::string& id : splitIds(message.getStringData())) {
        Entity* task = findTask(id);
        if (!task)
            return refuse(asker, message.getId(), QString("%1 is no task").arg(id.c_str()));
        tasks.push_back(task);
    }
    for (const Entity* task : tasks) {
        EntityModel::EntityPtr copy = task->duplicate();
        copy->setValue(lastRun, "");
        // Two tasks of one name could not be told apart in the list, nor in the server's log.
        copy->setValue("Name", freeName(root_->link(tasksList), task->text("Name"), 2));
        root_->link(tasksList).insert(std::move(copy));
    }
    changed(asker);
}

Entity* SchedulerServer::findTask(const std::string& id) const
{
    Entity* entity = root_->findEntity(id);
    return entity && entity->is(taskType) ? entity : nullptr;
}

void SchedulerServer::setLastRun(const std::string& taskId, const QString& text)
{
    if (Entity* task = findTask(taskId))
        task->setValue(lastRun, text.toStdString());
}

void SchedulerServer::runTasks(ServiceConnection* asker, const ServiceMessage& message)
{
    std::vector<std::string> ids = splitIds(message.getStringData());
    for (const std::string& id : ids)
        if (!findTask(id))
            return refuse(asker, message.getId(), QString("%1 is no task").arg(id.c_str()));
    for (std::string& id : ids)
        if (id != runningTask_ && std::ranges::find(pendingRuns_, id) == pendingRuns_.end()) {
            setLastRun(id, "Waiting to run, " + now());
            pendingRuns_.push_back(std::move(id));
        }
    changed(asker);
    startNextRun();
}

std::optional<QByteArray> SchedulerServer::commandsFor(const Entity& task, QString& error) const
{
    std::optional<QJsonObject> store = storeOptions();
    QJsonObject login;
    const bool ownLogin = !task.text("Model Store Login.User").empty();
    try {
        login["username"] = QString::fromStdString(ownLogin ? task.text("Model Store Login.User") : task.text("User"));
        login["token"] = QString::fromStdString(
            (ownLogin ? task["Model Store Login.Token"] : *task.findMember(TypeRef("Token"))).passwordVal());
    } catch (const std::exception& failure) {
        error = QString("the task's token cannot be read: ") + failure.what();
        return std::nullopt;
    }
    const auto withStore = [&](QJsonObject options) {
        for (auto it = store->begin(); it != store->end(); ++it)
            options[it.key()] = it.value();
        for (auto it = login.begin(); it != login.end(); ++it)
            options[it.key()] = it.value();
        return options;
    };
    // The models that the task chose, as the model chooser wrote them; "Undefined" is its word for none.
    QStringList models;
    for (const auto& item : task.group("Select Models").attributes()) {
        const QString model = QString::fromStdString(item->getComposite()->text("Model Name")).trimmed();
        if (!model.isEmpty() && model != TaskKind::undefined && !models.contains(model))
            models << model;
    }
    QJsonArray commands;
    const std::string kind = task.choice("Task Type").getName();
    if (kind != TaskKind::solveModel && kind != TaskKind::gatewaySynchronise) {
        error = QString("a task of the type \"%1\" cannot run").arg(QString::fromStdString(kind));
        return std::nullopt;
    }
    if (!store) {
        error = "no model store is listed";
        return std::nullopt;
    }
    if (models.isEmpty()) {
        error = "the task chooses no model: choose one under \"Select Models\"";
        return std::nullopt;
    }
    if (kind == TaskKind::solveModel) {
        const std::string queueName = task.text("Solve Model Options.Solve On");
        const Entity* queue = nullptr;
        QStringList known;
        for (const EntityModel::EntityLink* list : {&task.link("Solve On List"), &root_->link(queuesList)})
            for (const Entity* entry : list->getEntities()) {
                if (!queue && entry->getName() == queueName)
                    queue = entry;
                const QString name = '"' + QString::fromStdString(entry->getName()) + '"';
                if (!known.contains(name))
                    known << name;
            }
        if (!queue) {
            error = queueName.empty() ? QString("the task names no queue to solve on")
                                      : QString("the queue \"%1\" is not known").arg(QString::fromStdString(queueName));
            // A scheduler learns the user's queues only when they are copied to it.
            error += known.isEmpty() ? QString("; the scheduler knows no queue: copy yours to it with \"Copy User "
                                               "Queues to Scheduler\" under Helmstead's Settings, Scheduler")
                                     : QString("; the queues known are %1").arg(known.join(", "));
            return std::nullopt;
        }
        const QJsonObject queueOptions{{"name", QString::fromStdString(queue->getName())},
                                       {"type", "QuorvaneSolverQueue"},
                                       {"serverName", QString::fromStdString(queue->text("Host"))},
                                       {"portNumber", static_cast<int>(queue->integer("Port"))}};
        const int cores = static_cast<int>(task.integer("Selected Platform.Number Of Cores"));
        const QString folder = downloadFolder();
        for (const QString& model : models) {
            commands.append(QJsonObject{{"name", "Download Room Model"},
                                        {"options", withStore({{"modelName", model},
                                                               {"modelFolder", folder + '/' + folderNameOf(model)},
                                                               {"lockModel", true}})}});
            commands.append(QJsonObject{{"name", "Solve In Queue"},
                                        {"options", QJsonObject{{"queue", queueOptions}, {"numberOfCores", cores}}}});
            // The store's version says which task made it, where it said "Upload from Rovarozez" of every one.
            commands.append(QJsonObject{
                {"name", "Upload Room Model"},
                {"options", withStore({{"modelName", model},
                                       {"unlockModel", true},
                                       {"comment", QString("Solved by the scheduler's task \"%1\"")
                                                       .arg(QString::fromStdString(task.getName()))}})}});
        }
    } else {
        // One synchronisation a room: each is locked, downloaded, synchronised and uploaded by itself.
        const QString folder = downloadFolder();
        for (const QString& model : models)
            commands.append(QJsonObject{
                {"name", "Gateway Synchronise"},
                {"options", withStore({{"modelName", model}, {"modelFolder", folder + '/' + folderNameOf(model)}})}});
    }
    return QJsonDocument(commands).toJson();
}

void SchedulerServer::startNextRun()
{
    while (!run_ && !stopping_ && !pendingRuns_.empty()) {
        const std::string id = pendingRuns_.front();
        pendingRuns_.pop_front();
        const Entity* task = findTask(id);
        if (!task)
            continue; // deleted while it waited
        QString error;
        std::optional<QByteArray> commands = commandsFor(*task, error);
        if (!commands) {
            setLastRun(id, stamped("Failed: " + error));
            changed(nullptr);
            continue;
        }
        // The command file holds the token: it lies in a folder that only this user may open, gone after the run.
        QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
        if (runtime.isEmpty())
            runtime = QDir::tempPath();
        runFolder_ = std::make_unique<QTemporaryDir>(runtime + "/SchedulerServer-run-XXXXXX");
        QFile file(runFolder_->filePath("commands.json"));
        if (!runFolder_->isValid() ||
            !QFile::setPermissions(runFolder_->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner) ||
            !file.open(QIODevice::WriteOnly) || file.write(*commands) != commands->size() || !file.flush()) {
            runFolder_.reset();
            setLastRun(id, "Failed: the command file cannot be written in " + runtime + ", " + now());
            changed(nullptr);
            continue;
        }
        file.close();
        // Each run's log stays, in a folder of its own number.
        int number = 1;
        while (QDir(dataFolder() + "/Runs/" + QString::number(number)).exists())
            ++number;
        const QString logFolder = dataFolder() + "/Runs/" + QString::number(number);
        QDir().mkpath(logFolder);
        runLog_ = logFolder + "/Rovarozez.log";

        runningTask_ = id;
        setLastRun(id, "Running, " + now());
        changed(nullptr);
        run_ = new QProcess(this);
        run_->setProcessChannelMode(QProcess::MergedChannels);
        run_->setStandardOutputFile(runLog_);
        run_->setWorkingDirectory(runFolder_->path());
        connect(run_, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), this, &SchedulerServer::runFinished);
        connect(run_, &QProcess::errorOccurred, this, [this](QProcess::ProcessError failure) {
            if (failure == QProcess::FailedToStart)
                runFinished(-1, QProcess::CrashExit);
        });
        addToLog(QString("Task %1 runs; its log is %2").arg(QString::fromStdString(id), runLog_),
                 Log::LogLevel::Informational);
        if (const std::optional<QJsonObject> store = storeOptions();
            store && (*store)["modelStoreUseSSL"].toBool() && (*store)["modelStoreIgnoreSSLErrors"].toBool())
            addToLog(QString("Task %1: the certificate of the model store %2 is not checked, as the user's store list "
                             "asks (\"Ignore SSL errors\")")
                         .arg(QString::fromStdString(id), (*store)["modelStoreServerName"].toString()),
                     Log::LogLevel::Warning);
        run_->start(QCoreApplication::applicationDirPath() + "/Rovarozez", {file.fileName()});
    }
}

void SchedulerServer::runFinished(int exitCode, QProcess::ExitStatus status)
{
    if (!run_)
        return;
    const QString startError = run_->error() == QProcess::FailedToStart ? run_->errorString() : QString();
    run_->deleteLater();
    run_ = nullptr;
    runFolder_.reset();
    if (stopping_ || runningTask_.empty())
        return;
    QFile log(runLog_);
    const QString output = log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
    QString result;
    if (status == QProcess::NormalExit && exitCode == 0) {
        // A run that fell short of what was asked says so first, in place of "Succeeded".
        const QString shortfalls = shortfallsOf(output);
        const QString outcomes = outcomesOf(output);
        result = shortfalls.isEmpty() ? "Succeeded" + (outcomes.isEmpty() ? QString() : ": " + outcomes)
                                      : shortfalls + (outcomes.isEmpty() ? QString() : "; " + outcomes);
        result = stamped(result);
    } else {
        QString reason = !startError.isEmpty() ? "Rovarozez cannot start: " + startError : firstError(output);
        if (reason.isEmpty())
            reason =
                status == QProcess::CrashExit ? "Rovarozez crashed" : QString("Rovarozez ended with %1").arg(exitCode);
        result = stamped("Failed: " + reason);
    }
    addToLog(QString("Task %1: %2").arg(QString::fromStdString(runningTask_), result), Log::LogLevel::Informational);
    setLastRun(runningTask_, result);
    runningTask_.clear();
    changed(nullptr);
    startNextRun();
}

void SchedulerServer::sendQueueList(ServiceConnection* asker)
{
    // The queues are asked afresh at each request; the answer goes to the asker once all have answered or fallen
    // silent.
    const QPointer<ServiceConnection> target(asker);
    auto queues = std::make_shared<std::vector<EntityModel::EntityPtr>>();
    // The queues that the user copied to the scheduler replace its own, once there is such a file.
    const std::string userQueues = EntityModel::ApplicationData::getSchedulerSuitePreferencesFile();
    bool fromUser = false;
    if (QFile::exists(QString::fromStdString(userQueues))) {
        try {
            for (EntityModel::EntityPtr& entity : EntityModel::EntityLoader(factory_).loadModels(userQueues))
                if (entity && entity->is(queueType))
                    queues->push_back(std::move(entity));
            fromUser = true;
        } catch (const std::exception& error) {
            queues->clear();
            addToLog(QString("The user's queues in %1 could not be read: %2")
                         .arg(QString::fromStdString(userQueues), error.what()),
                     Log::LogLevel::Error);
        }
    }
    if (!fromUser)
        for (const Entity* queue : root_->link(queuesList).getEntities())
            queues->push_back(queue->copy());
    auto waiting = std::make_shared<std::size_t>(queues->size());
    const auto answer = [this, target, queues] {
        if (!target)
            return;
        EntityModel::Entities list;
        for (const EntityModel::EntityPtr& queue : *queues)
            list.push_back(queue.get());
        target->sendMessage(
            ServiceMessage::bytes(Message::hpcQueueList, {EntityModel::EntitySaver(factory_).toXml(list)}));
    };
    if (queues->empty())
        return answer();
    for (const EntityModel::EntityPtr& queue : *queues)
        new QueueProbe(
            *queue, factory_,
            [waiting, answer] {
                if (--*waiting == 0)
                    answer();
            },
            this);
}

} // namespace Scheduler
