#pragma once

#include "HPCClient/EmbeddedQueue.h"
#include "HPCClient/QueueConnection.h"
#include "Rovarozez/Commands/ModelCommand.h"
#include "Rovarozez/QueueSolve/CommandSummaryProgress.h"
#include "Rovarozez/QueueSolve/HPCSolveJSONParser.h"

namespace CommandProcessor {

/// Solves the current version of a model in a queue and saves the results in it. The job's errors, warnings and
/// messages become those of the command; a job that does not end finished fails it.
class HPCSolveModelCommand final : public Creatable<HPCSolveModelCommand, ModelCommand> {
public:
    explicit HPCSolveModelCommand(const QJsonObject& options) : Creatable("Solve In Queue", options) {}

    bool execute(CommandResult& result) override;

private:
    bool executeOn(LoadedModel& model, CommandResult& result) override;
    /// Selects the queue and connects; a failure to connect is left to the submission, which tries again.
    void connectToQueue(CommandResult& result);
    /// Throws for a "queue" option that names no queue that can be used here.
    void selectQueue();

    CommandSummaryProgress progress_;
    HPCServices::ConnectionId connectionId_;
    /// The solver of this computer, for an embedded local connection; it outlives the connection to it.
    std::unique_ptr<HPCServices::EmbeddedQueue> embedded_;
    std::unique_ptr<HPCServices::QueueConnection> connection_;
    std::unique_ptr<HPCSolveJSONParserAbstract> optionParser_;
};

} // namespace CommandProcessor
