#include "Rovarozez/CommandProgress.h"

#include "EntityModel/DateTime.h"
#include "Foundation/FileSystem/Path.h"
#include "Foundation/Text/Strings.h"
#include "Foundation/Zip/OutputFile.h"

#include <QDateTime>
#include <QJsonDocument>
#include <fmt/core.h>

#include <algorithm>

namespace CommandProcessor {

using namespace FileSystem;

namespace {

constexpr const char* informationalKey = "Informational";

QString trimmed(const std::string& text)
{
    return QString::fromStdString(text).trimmed();
}

} // namespace

void CommandProgress::openLogFile(const std::string& commandFilePath, bool jsonLog)
{
    jsonLog_ = jsonLog;
    if (logFile_)
        return;
    const std::string extension = ".log";
    const std::string path = toNativePath(commandFilePath);
    // The log must not take the place of the command file: a command file that ends in ".log" keeps its name, and
    // its log is that name with ".log" added, where putting ".log" in place of its extension would write over it.
    logFilePath_ = (Path::getExtension(path) == extension ? path : Path::stripExtension(path)) + extension;
    logFile_.emplace(logFilePath_);
}

void CommandProgress::writeLine(const std::string& line, Indent indent)
{
    const std::string text = fmt::format("{}>{}{}\n", commandCount_ > 0 ? std::to_string(commandCount_) : "",
                                         std::string(static_cast<std::size_t>(indent), ' '), line);
    console_ << text << std::flush;
    if (logFile_)
        *logFile_ << text << std::flush;
}

void CommandProgress::addJsonEntry(const char* kind, const QJsonValue& value)
{
    if (jsonLog_)
        jsonOutput_.append(
            QJsonObject{{"Timestamp", QDateTime::currentDateTime().toString(Qt::ISODate)}, {kind, value}});
}

void CommandProgress::write(const std::string& text, Indent indent)
{
    QJsonArray lines;
    // A text from a file of another system ends its lines with "\r\n", and a blank line would show as a prefix alone:
    // neither a carriage return nor an empty line reaches the log.
    for (const std::string& line : split(text, std::vector<std::string>{"\r\n", "\n"}))
        if (!line.empty()) {
            writeLine(line, indent);
            lines.append(QJsonObject{{informationalKey, trimmed(line)}});
        }
    if (lines.size() > 1)
        addJsonEntry("Output", lines);
    else
        addJsonEntry(informationalKey, trimmed(text));
}

void CommandProgress::error(const std::string& text)
{
    writeLine("Error: " + text, Indent::Message);
    addJsonEntry("Error", QString::fromStdString(text));
}

void CommandProgress::writeTimestamp()
{
    if (timestamps_)
        write(EntityModel::DateTime::timeNowStr() + ' ' + EntityModel::DateTime::dateNowStr(), Indent::Heading);
}

void CommandProgress::startCommand(const std::string& name)
{
    ++commandCount_;
    jsonOutput_ = {};
    write("Start " + name, Indent::Heading);
}

void CommandProgress::endCommand(const std::string& name, const CommandResult& result)
{
    write("End " + name + ": " + result.stateText(), Indent::Closing);
    if (!jsonLog_)
        return;
    jsonCommands_.append(QJsonObject{{"Name", QString::fromStdString(name)}, {"Output", jsonOutput_}});
    OutputFile file(logFilePath_ + ".json");
    file << QJsonDocument(jsonCommands_).toJson().toStdString();
    (void)file.tryCommit(); // the next command's end tries again
}

void CommandProgress::logSummary(const std::vector<CommandResult>& results, int unread)
{
    const auto count = [&](CommandStatus status) {
        return std::ranges::count(results, status, &CommandResult::status);
    };
    // A run that left out what a command file asked for, or in which a command failed or did not run, is no
    // success, whatever ran: only a run in which every command completed says so.
    const auto completed = count(CommandStatus::Completed);
    const bool succeeded = unread == 0 && completed == static_cast<std::ptrdiff_t>(results.size());
    std::string text =
        fmt::format("{}ompleted {} of {} Commands.", succeeded ? "Successfully C" : "C", completed, results.size());
    if (unread > 0)
        text += fmt::format(" {} could not be read (see above).", unread);
    if (const auto failed = count(CommandStatus::Failed))
        text += fmt::format(" {} failed.", failed);
    if (const auto skipped = count(CommandStatus::NotExecuted))
        text += fmt::format(" {} not executed.", skipped);
    commandCount_ = 0;
    write(text, Indent::Heading);
}

void CommandProgress::cancel(const std::string& reason)
{
    cancelled_ = true;
    message(reason);
}

void CommandProgress::reset()
{
    cancelled_ = false;
    commandCount_ = 0;
    jsonCommands_ = jsonOutput_ = {};
}

} // namespace CommandProcessor
