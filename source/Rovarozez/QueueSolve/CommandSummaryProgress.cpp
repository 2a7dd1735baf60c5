#include "Rovarozez/QueueSolve/CommandSummaryProgress.h"

#include "Rovarozez/CommandProgress.h"

namespace CommandProcessor {

using Tools::Progress::Kind;

bool CommandSummaryProgress::isCancelled() const
{
    return result_ && result_->progress && result_->progress->isCancelled();
}

void CommandSummaryProgress::do_handleProgress(const std::vector<Tools::Progress::ProgressInfo>& records)
{
    for (const Tools::Progress::ProgressInfo& record : records) {
        if (!result_)
            return;
        switch (record.kind()) {
        case Kind::Error: result_->addError(Tools::Progress::getProgressText(*record.getProgress())); break;
        case Kind::Warning:
            // A warning of the job is the command's warning, as Nestrel says it and as the commands that load a model
            // say theirs: no error, which a reader of the log would take for a fault of the run.
            result_->addMessage("Warning: " + Tools::Progress::getProgressText(*record.getProgress()));
            break;
        case Kind::Message:
        case Kind::Informational:
            result_->addMessage(Tools::Progress::getProgressText(*record.getProgress()), Indent::Message);
            break;
        default: break;
        }
    }
}

} // namespace CommandProcessor
