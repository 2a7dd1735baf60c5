#include "SolveJob/LogRecorder.h"

#include "Foundation/CFDProgress/ProgressText.h"

namespace CFDProgress {

using namespace Tools::Progress;

namespace {

class Deliverer final : public ProgressVisitorConst {
public:
    explicit Deliverer(Tools::ToolProgress& receiver) : to(receiver) {}

private:
    void visitLog(const ProgressLogAbstract& message) override
    {
        const std::string& text = message.getData();
        switch (message.getId()) {
        case Kind::Error: return to.fatalError(text);
        case Kind::Warning: return to.warning(text);
        case Kind::Message: return to.message(text);
        case Kind::Informational:
        case Kind::LogInformational: return to.informational(text);
        default: return to.debug(text, debugLevelOf(message.getId()));
        }
    }
    void visit(const TotalProgressSteps& message) override { to.totalProgressSteps(message.getData()); }
    void visit(const AddToTotalProgressSteps& message) override { to.addToTotalProgressSteps(message.getData()); }
    void visit(const ProgressStep& step) override { to.progressStep(step.getData(), &step.getAdditionalData()); }
    void visit(const IncrementProgressSteps& step) override
    {
        to.incrementProgressSteps(step.getData(), &step.getAdditionalData());
    }
    void visit(const Finished& message) override { to.finished(message.getData()); }
    void visit(const ExitCode& message) override
    {
        to.reportExitCode(message.getData().first, message.getData().second);
    }
    void visit(const MemoryUsage& message) override { to.memoryUsage(message.getData()); }
    void visit(const DisableTimeEstimates&) override { to.disableTimeEstimates(); }
    void visit(const EnableTimeEstimates&) override { to.enableTimeEstimates(); }
    void visit(const Custom& message) override { to.custom(message.getData()); }
    void visit(const None&) override {}

    Tools::ToolProgress& to;
};

} // namespace

void deliver(const ProgressInfo& record, Tools::ToolProgress* progress)
{
    if (!progress || !record.getProgress())
        return;
    // A whole record keeps its time, but a receiver takes note of errors and exit codes only as they are reported.
    auto* extended = dynamic_cast<Tools::ToolProgressEx*>(progress);
    if (extended && record.kind() != Kind::Error && record.kind() != Kind::ExitCode)
        return extended->handleProgress(record);
    Deliverer deliverer(*progress);
    std::as_const(*record.getProgress()).accept(deliverer);
}

void CFDProgressLogRecorder::reset()
{
    clearSections();
    if (attached_)
        attached_->reset();
}

void CFDProgressLogRecorder::do_handleProgress(const std::vector<ProgressInfo>& records)
{
    for (const ProgressInfo& record : records) {
        const Kind kind = record.kind();
        hadFatalError_ |= kind == Kind::Error;
        if (kind == Kind::Error || kind == Kind::Warning)
            log_ += progressTypeName(kind) + ": ";
        if (isUserText(kind))
            log_ += getProgressText(*record.getProgress()) + '\n';
        deliver(record, attached_);
    }
}

} // namespace CFDProgress
