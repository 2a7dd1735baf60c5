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
        case Kind::Error:
        case Kind::Warning:
            // A warning is the command's error, with the job's own words.
            result_->addError(Tools::Progress::getProgressText(*record.getProgress()));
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
