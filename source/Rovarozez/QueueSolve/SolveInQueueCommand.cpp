#include "Rovarozez/QueueSolve/SolveInQueueCommand.h"

#include "EntityModel/EntityEditor.h"
#include "EntityModel/EntityFetcher.h"
#include "Foundation/Text/Strings.h"
#include "HPCClient/HPCJobTask.h"
#include "HPCClient/StoredQueues.h"
#include "Rovarozez/ModelStoreOptions.h"
#include "SolveJob/SolveRecord.h"

#include <string_view>

namespace CommandProcessor {

using namespace HPCServices;

namespace {

/// Keeps the summary linked to the running command only.
class ProgressLink {
public:
    ProgressLink(CommandSummaryProgress& progress, CommandResult& result) : progress_(progress)
    {
        progress_.link(&result);
    }
    ~ProgressLink() { progress_.unlink(); }
    ProgressLink(const ProgressLink&) = delete;
    ProgressLink& operator=(const ProgressLink&) = delete;

private:
    CommandSummaryProgress& progress_;
};

/// What the solve itself warned of, as the model's log of its run keeps it: why it ended short (its flow unsteady, its
/// residuals at a floor, what its stop still waited for) and the check's warnings, each a sentence; empty where the
/// log says nothing more than that the solution has not converged.
std::string warningsOfTheSolve(const EntityModel::Entity* control)
{
    const std::string log =
        EntityModel::getStringValue(control, EntityModel::AttributePath(CFDSolveJob::SolveRecord::log));
    constexpr std::string_view mark = "Warning: ", continuation = "  ";
    std::string said;
    std::size_t start = 0;
    while (start < log.size()) {
        std::size_t end = log.find('\n', start);
        if (end == std::string::npos)
            end = log.size();
        const std::string_view line(log.data() + start, end - start);
        start = end + 1;
        if (!line.starts_with(mark))
            continue;
        std::string text(line.substr(mark.size()));
        // A warning that runs over several lines goes on in the indented lines after it: one line of the reason.
        while (start < log.size() && log.compare(start, continuation.size(), continuation) == 0) {
            end = log.find('\n', start);
            if (end == std::string::npos)
                end = log.size();
            text.append(" ").append(Utilities::trim(std::string_view(log.data() + start, end - start)));
            start = end + 1;
        }
        if (text.empty() || text == "The solution has not converged.")
            continue;
        if (text.back() != '.')
            text += '.';
        if (said.find(text) == std::string::npos)
            said += (said.empty() ? "" : " ") + text;
    }
    return said;
}

/// Throws for a kind of queue that cannot be reached from here. The suite's queue service serves its own kind, and
/// this computer's solver an embedded local connection; the others are outside services that this installation has
/// not. Each is refused by the words "Unsupported queue Id : " and its identity, and then why, before anything is sent.
void checkSupported(const ConnectionId& id)
{
    const auto refuse = [&](const std::string& why) {
        return std::runtime_error("Unsupported queue Id : " + id.toString().toStdString() + " : " + why);
    };
    switch (id.type) {
    case ConnectionType::QuorvaneSolverQueue: return;
    case ConnectionType::EmbeddedLocal:
        if (id.host != "localhost" && id.host != "127.0.0.1")
            throw refuse("the embedded local solver is this computer's, on localhost");
        return;
    case ConnectionType::IntegratedSolver:
        throw refuse(
            "the integrated solver is the one of a modelling application outside this suite, which is not here");
    case ConnectionType::SolverServer:
        throw refuse("no solver server is installed with this suite: name its queue service (QuorvaneSolverQueue), or "
                     "EmbeddedLocal to solve on this computer");
    case ConnectionType::Rescale:
        throw refuse("a cloud service, which this installation has no account or way to reach");
    case ConnectionType::HPCPack: throw refuse("a Windows cluster's job scheduler, which this computer has not");
    case ConnectionType::LSF: throw refuse("a cluster batch system that is not installed here");
    case ConnectionType::Unknown: break;
    }
    throw std::runtime_error("Invalid Queue Name");
}

} // namespace

bool HPCSolveModelCommand::execute(CommandResult& result)
{
    const ProgressLink link(progress_, result);
    try {
        // The queue is known before the model is looked up.
        connectToQueue(result);
        return ModelCommand::execute(result);
    } catch (const std::exception& error) {
        // A queue that is not there, or is named wrongly, is this command's failure, said once: no fault of the
        // program's. Anything else that is thrown is left to the runner, which names it ("Unknown exception"), where
        // failing without a word would leave the log no reason.
        return result.fail(error.what());
    }
}

bool HPCSolveModelCommand::executeOn(LoadedModel& model, CommandResult& result)
{
    bool ready = true;
    if (model.filename().empty() || !model.fileExists()) {
        result.addError("File does not exist. " + model.filename());
        ready = false;
    }
    if (model.rootEntity())
        model.unload();
    if (ready && !loadModel(model, result)) {
        result.addError("Failed to load model. " + model.filename());
        ready = false;
    }
    if (!ready) {
        result.setSucceeded(false);
        return false;
    }
    // The results could not be saved over a file that another program holds.
    if (!model.lockObstacle().empty())
        return result.fail(model.lockObstacle());
    if (options().contains("numberOfIterations"))
        if (EntityModel::Entity* control = EntityModel::EntityFetcher::getSolutionControl(model.rootEntity()))
            EntityModel::EntityEditor::setSIValueNoThrow(*control, EntityModel::Number_of_Iterations_t,
                                                         static_cast<double>(intOption("numberOfIterations")));

    HPCJobTask task(*model.changeManager(), model.filename(), connection_.get(), [&] { model.save(); });
    task.setProgress(&progress_);
    task.setSettings(optionParser_->parse());
    // A model of the model store goes by the store's name, the one its users know, and not by its file's.
    task.setJobName(storedNameOf(model.filename()));
    if (task.run(HPCJobTask::Retrieve | HPCJobTask::Remove, testing ? 60000 : -1)) {
        // The job ran to its end; whether its solution is one that holds is the model's to say.
        const EntityModel::Entity* control = EntityModel::EntityFetcher::getSolutionControl(model.rootEntity());
        const std::string status =
            EntityModel::getStringValue(control, EntityModel::AttributePath(CFDSolveJob::SolveRecord::solveStatus));
        // A model of the model store by the name that the store's users know it.
        const QString stored = storedNameOf(model.filename());
        const std::string name = stored.isEmpty() ? model.rootEntity()->getName() : stored.toStdString();
        if (status == "Not Converged") {
            // The solver's own words where it said why; the general advice only where it said nothing.
            const std::string why = warningsOfTheSolve(control);
            result.addMessage(std::string(CommandResult::shortfallMark) + "Not converged: the solution of " + name +
                              " has not converged; its results are kept, but do not hold until it does: " +
                              (why.empty() ? "give it more iterations, or look at its residuals." : why));
        }
        else if (status == "Diverged")
            result.addMessage(std::string(CommandResult::shortfallMark) + "Diverged: the solution of " + name +
                              " diverged, and holds no results.");
        else if (status == "Not Solved")
            result.addMessage(std::string(CommandResult::shortfallMark) + "Not solved: the job of " + name +
                              " ended, but the model holds no results.");
        result.setSucceeded(true);
        return true;
    }
    std::string why = task.statusText();
    if (const JobState state = task.jobState(); isEnded(state)) {
        why += " : " + toQString(state).toStdString();
        if (task.jobExitCode() != -1)
            why += " (exit code " + std::to_string(task.jobExitCode()) + ")";
        // Who stopped it, as far as this run knows: itself, on a cancel, or a request from outside it. The queue
        // names no one when it tells of a removal or a stop, and acts on a job only for its owner (this run's account,
        // the user who may well have pressed Remove in Helmstead) and its administrators: the words name those.
        if (progress_.isCancelled())
            why += state == JobState::Cancelled ? ", stopped by this run" : "";
        else if (task.removedFromQueue())
            why += ", removed from the queue by a Remove from outside this run: your own (such as Helmstead's "
                   "Remove of the job) or one of the queue's administrators'";
        else if (state == JobState::Cancelled)
            why += ", stopped on the queue by a Stop from outside this run: your own (such as Helmstead's Stop of "
                   "the job) or one of the queue's administrators'";
    }
    return result.fail(why);
}

void HPCSolveModelCommand::connectToQueue(CommandResult& result)
{
    selectQueue();
    if (!connection_)
        throw std::runtime_error("Failed to Connect To Server");
    connection_->setAutoReconnect(true);
    const std::string identity = connectionId_.toString().toStdString();
    if (!testing)
        result.addMessage("Connecting to " + identity, Indent::Message);
    const bool connected = connection_->connectToServer();
    // A queue of another computer takes a job only from an account that its key proved; without one, whoever holds
    // the queue's address there would be sent the job and the model's path, which the queue itself would refuse.
    if (connected && !connection_->knowsAccount()) {
        connection_->setAutoReconnect(false);
        throw std::runtime_error("The server at " + connectionId_.host.toStdString() + ":" +
                                 std::to_string(connectionId_.port) +
                                 " is on another computer, and this account keeps no key for it: keep the key that "
                                 "the queue issues to this account there (\"keep-key\"); nothing more was sent to it");
    }
    // "Successfully" is spelt right: the line is for people, and no program reads it. A failure to connect is said with
    // its reason, and with "-testing" too, where a connection that worked is not: the job's own failure to reconnect
    // that follows would otherwise come without the first attempt's reason.
    if (!testing || !connected) {
        if (connected)
            result.addMessage("Connected Successfully : " + identity, Indent::Message);
        else
            result.addMessage("Failed to connect : " + identity + " : " + connection_->lastError().toStdString(),
                              Indent::Message);
    }
}

void HPCSolveModelCommand::selectQueue()
{
    const QJsonValue queue = options()["queue"];
    std::optional<ConnectionId> id;
    if (queue.isObject()) {
        const QJsonObject object = queue.toObject();
        if (!object.contains("type") && !object.contains("name"))
            throw std::runtime_error("Invalid option");
        if (object.contains("name")) {
            QString text = object["name"].toString().trimmed();
            if (text.startsWith('['))
                text = "localhost " + text;
            id = ConnectionId::fromString(text);
        } else {
            ConnectionId made;
            made.type = connectionTypeFromQString(object["type"].toString());
            const QString server = object["server"].isString() ? object["server"].toString() : QString("localhost");
            if (!made.setServer(server))
                made.host.clear();
            id = made;
        }
        if (!id || id->type == ConnectionType::Unknown || id->host.isEmpty())
            throw std::runtime_error("Invalid Queue Name");
        checkSupported(*id);
    } else if (queue.isString()) {
        id = ConnectionId::fromString(queue.toString());
        if (!id || id->type == ConnectionType::Unknown || id->host.isEmpty())
            throw std::runtime_error("Invalid Queue Name");
        id = StoredQueues::findOffered(*id);
        if (!id)
            throw std::runtime_error("Queue '" + queue.toString().toStdString() +
                                     "' not found in suite preferences. Check Helmstead.");
        checkSupported(*id);
    } else {
        throw std::runtime_error("Invalid ConnectionXML");
    }
    connectionId_ = *id;
    optionParser_ = createHPCSolveJSONParser(static_cast<int>(id->type), options());
    connection_.reset();
    embedded_.reset();
    if (id->type == ConnectionType::EmbeddedLocal) {
        embedded_ = std::make_unique<EmbeddedQueue>();
        connection_ = std::make_unique<QueueConnection>(embedded_->connectionId());
    } else {
        connection_ = std::make_unique<QueueConnection>(connectionId_);
    }
}

} // namespace CommandProcessor
