#include "SolveJob/LogRecorder.h"

#include "Foundation/CFDProgress/ProgressText.h"

namespace CFDProgress {

using namespace Tools::Progress;

namespace {

constexpr const char* continuation = "  ";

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
        const bool marked = kind == Kind::Error || kind == Kind::Warning;
        if (marked)
            log_ += progressTypeName(kind) + ": ";
        if (isUserText(kind)) {
            std::string text = getProgressText(*record.getProgress());
            // An error or a warning that runs over several lines (a name that holds a line break) goes on in lines
            // of its own indented, so that a reader of the log takes it whole, where they would stand as other texts.
            if (marked)
                for (std::size_t end = text.find('\n'); end != std::string::npos && end + 1 < text.size();
                     end = text.find('\n', end + 1))
                    text.insert(end + 1, continuation);
            log_ += text + '\n';
        }
        deliver(record, attached_);
    }
}

} // namespace CFDProgress
