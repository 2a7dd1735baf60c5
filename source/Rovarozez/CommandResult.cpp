#include "Rovarozez/CommandResult.h"

#include "Foundation/Qt/ToolLog.h"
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

void CommandResult::addReport(const Utilities::ToolLog& log)
{
    SectionedReport report;
    const auto copy = [](const Utilities::ToolLog::Filed& from, SectionedReport::Sections& to) {
        for (auto section = from.begin(); section != from.end(); ++section)
            for (auto part = section->begin(); part != section->end(); ++part)
                for (const QString& text : *part)
                    to[section.key().toStdString()][part.key().toStdString()].push_back(text.toStdString());
    };
    copy(log.errors, report.errors);
    for (auto counter = log.summary.begin(); counter != log.summary.end(); ++counter)
        report.messages["Summary"][""].push_back(counter.key().toStdString() + ": " + std::to_string(counter.value()));
    copy(log.messages, report.messages);
    addReport(report);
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
