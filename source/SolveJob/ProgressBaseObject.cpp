#include "SolveJob/ProgressBaseObject.h"

#include "Foundation/Progress/ToolProgressBase.h"

namespace CFDSolveJob {

void ProgressBaseObject::sendError(const std::string& text) const
{
    errorReported_ = true;
    if (auto* progress = toolProgress())
        progress->fatalError(text);
}

void ProgressBaseObject::sendWarning(const std::string& text) const
{
    if (auto* progress = toolProgress())
        progress->warning(text);
}

void ProgressBaseObject::sendStatus(const std::string& text) const
{
    if (auto* progress = toolProgress())
        progress->message(text);
}

void ProgressBaseObject::sendStatusAt(Tools::Progress::TimePoint time, const std::string& text) const
{
    if (auto* progress = dynamic_cast<Tools::ToolProgressEx*>(toolProgress()))
        progress->message(text, {}, time);
    else
        sendStatus(text);
}

void ProgressBaseObject::sendMessage(const std::string& text) const
{
    if (auto* progress = toolProgress())
        progress->informational(text);
}

void ProgressBaseObject::sendDebug(const std::string& text, Tools::Progress::DebugLevel level) const
{
    if (auto* progress = toolProgress())
        progress->debug(text, level);
}

bool ProgressBaseObject::isCancelled() const
{
    return toolProgress() && toolProgress()->isCancelled();
}

} // namespace CFDSolveJob
