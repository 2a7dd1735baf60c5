#include "Rovarozez/CommandResult.h"

#include "Rovarozez/CommandProgress.h"

namespace CommandProcessor {

void CommandResult::addError(const std::string& text)
{
    errors.push_back(text);
    if (progress)
        progress->error(text);
}

bool CommandResult::fail(const std::string& text)
{
    addError(text);
    return false;
}

void CommandResult::addMessage(const std::string& text, Indent indent)
{
    if (text.empty())
        return;
    messages.push_back(text);
    if (progress)
        progress->write(text, indent);
}

void CommandResult::addReport(const SectionedReport& report)
{
    for (const auto& [section, parts] : report.errors)
        for (const auto& [part, texts] : parts)
            for (const std::string& text : texts)
                addError(text);
    for (const auto& [section, parts] : report.messages)
        for (const auto& [part, texts] : parts) {
            addMessage(section + ' ' + part);
            for (const std::string& text : texts)
                addMessage(text, Indent::Detail);
        }
}

std::string CommandResult::stateText() const
{
    switch (status) {
    case CommandStatus::NotExecuted: return "Not Executed";
    case CommandStatus::Completed: return "Completed";
    case CommandStatus::Failed: return "Failed";
    }
    return {};
}

} // namespace CommandProcessor
