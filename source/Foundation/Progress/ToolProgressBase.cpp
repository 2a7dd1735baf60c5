#include "Foundation/Progress/ToolProgressBase.h"

namespace Tools {

using namespace Progress;

void ToolProgressEx::addProgress(const ProgressAbstract& message, Text recordText, TimePoint time)
{
    handleProgress(ProgressInfo(time, message.clone(), recordText));
}

void ToolProgressEx::message(Text text, Text recordText, TimePoint time)
{
    addProgress(Message(text), recordText, time);
}

void ToolProgressEx::informational(Text text, Text recordText, TimePoint time)
{
    addProgress(Informational(text), recordText, time);
}

void ToolProgressEx::warning(Text text, Text recordText, TimePoint time)
{
    addProgress(Warning(text), recordText, time);
}

void ToolProgressEx::fatalError(Text text, Text recordText, TimePoint time)
{
    addProgress(Error(text), recordText, time);
}

void ToolProgressEx::custom(Text text, Text recordText, TimePoint time)
{
    addProgress(Custom(text), recordText, time);
}

void ToolProgressEx::debug(Text text, DebugLevel level, Text recordText, TimePoint time)
{
    handleProgress(ProgressInfo(time, createDebugProgress(level, text), recordText));
}

void ToolProgressEx::reportExitCode(int code, bool cancelled, Text recordText, TimePoint time)
{
    addProgress(ExitCode({code, cancelled}), recordText, time);
}

void ToolProgressBase::message(Text text)
{
    message(text, {});
}

void ToolProgressBase::informational(Text text)
{
    informational(text, {});
}

void ToolProgressBase::warning(Text text)
{
    warning(text, {});
}

void ToolProgressBase::fatalError(Text text)
{
    fatalError(text, {});
}

void ToolProgressBase::custom(Text text)
{
    custom(text, {});
}

void ToolProgressBase::debug(Text text, DebugLevel level)
{
    debug(text, level, {});
}

void ToolProgressBase::totalProgressSteps(int count)
{
    addProgress(TotalProgressSteps(count));
}

void ToolProgressBase::addToTotalProgressSteps(int count)
{
    addProgress(AddToTotalProgressSteps(count));
}

void ToolProgressBase::progressStep(int step, const Additional* additional)
{
    addProgress(ProgressStep(step, additional));
}

void ToolProgressBase::incrementProgressSteps(int count, const Additional* additional)
{
    addProgress(IncrementProgressSteps(count, additional));
}

void ToolProgressBase::disableTimeEstimates()
{
    addProgress(DisableTimeEstimates());
}

void ToolProgressBase::enableTimeEstimates()
{
    addProgress(EnableTimeEstimates());
}

void ToolProgressBase::memoryUsage(double gib)
{
    addProgress(MemoryUsage(gib));
}

void ToolProgressBase::finished(bool flag)
{
    addProgress(Finished(flag));
}

void ToolProgressBase::reportExitCode(int code, bool cancelled)
{
    reportExitCode(code, cancelled, {});
}

void ToolProgressBase::handleProgress(const std::vector<ProgressInfo>& records)
{
    const std::lock_guard lock(mutex_);
    do_handleProgress(records);
}

} // namespace Tools
