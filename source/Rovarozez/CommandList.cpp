#include "Rovarozez/CommandList.h"

#include "Rovarozez/CommandProgress.h"
#include "Rovarozez/ModelStoreOptions.h"
#include "Rovarozez/PerformanceRecord.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <fmt/core.h>

#include <algorithm>

namespace CommandProcessor {

namespace {

std::optional<QJsonArray> readEntries(const std::string& path, CommandProgress& progress)
{
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly)) {
        progress.message("Failed to open command file: " + path);
        return std::nullopt;
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError) {
        progress.message(
            fmt::format("Error Parsing {}: {} offset: {}", path, error.errorString().toStdString(), error.offset));
        return std::nullopt;
    }
    return document.isObject() ? QJsonArray{document.object()} : document.array();
}

bool addCommand(CommandList& list, const CommandRegistry& registry, const QJsonObject& entry, const std::string& folder)
{
    std::unique_ptr<Command> command = createCommand(registry, entry);
    if (!command)
        return false;
    command->previousCommand = list.commands.empty() ? nullptr : list.commands.back().get();
    command->commandFileFolder = folder;
    list.commands.push_back(std::move(command));
    return true;
}

/// The name of an object is not looked at, only the names within it.
std::optional<QString> findNameWithBlank(const QJsonObject& options)
{
    for (const QString& key : options.keys()) {
        if (!options[key].isObject()) {
            if (key.contains(' '))
                return key;
        } else if (auto found = findNameWithBlank(options[key].toObject())) {
            return found;
        }
    }
    return std::nullopt;
}

bool execute(Command& command, CommandResult& result, PerformanceRecord* performance)
{
    try {
        if (performance)
            performance->startEntry();
        const bool passed = command.execute(result);
        if (performance)
            performance->finishEntry(command.name(), passed);
        return passed;
    } catch (const std::exception& error) {
        return result.fail(std::string("Unhandled exception: ") + error.what());
    } catch (...) {
        return result.fail("Unknown exception: ");
    }
}

} // namespace

bool readCommandFile(CommandList& list, const CommandRegistry& registry, const std::string& path,
                     CommandProgress& progress)
{
    const std::optional<QJsonArray> entries = readEntries(path, progress);
    if (!entries)
        return false;
    const std::string folder = QFileInfo(QString::fromStdString(path)).absolutePath().toStdString();
    bool allAdded = true;
    for (const QJsonValue entry : *entries)
        if (entry.isObject() && !addCommand(list, registry, entry.toObject(), folder)) {
            progress.message("Failed to add command " + textOf(entry["name"]));
            allAdded = false;
        }
    return allAdded;
}

bool validateCommands(const CommandList& list, std::string& error)
{
    for (const auto& command : list.commands)
        if (const std::optional<QString> key = findNameWithBlank(command->options())) {
            error =
                fmt::format("{}: Space detected in option name: \"{}\"", command->registeredName(), key->toStdString());
            return false;
        }
    return true;
}

bool runCommands(CommandList& list, CommandProgress& progress, bool testing, PerformanceRecord* performance)
{
    list.results.clear();
    bool aborting = false;
    bool allCompleted = true;
    for (const auto& command : list.commands) {
        command->testing = testing;
        CommandResult& result = list.results.emplace_back(CommandResult{.progress = &progress});
        if (aborting)
            continue;

        progress.startCommand(command->registeredName());
        setCommandTakingLocks(command.get());
        const bool passed = execute(*command, result, performance);
        setCommandTakingLocks(nullptr);
        result.setSucceeded(passed);
        allCompleted &= passed;
        aborting = !passed && command->boolOption("abortOnFail", true);
        progress.endCommand(command->registeredName(), result);
        progress.writeTimestamp();
    }
    // The locks that the commands leave are given back now, so that one the store keeps fails the command that took
    // it, in the summary and the exit code.
    for (const auto& [taker, why] : releaseModelLocks()) {
        const auto took = std::ranges::find(list.commands, taker, &std::unique_ptr<Command>::get);
        if (took == list.commands.end()) {
            progress.error(why);
        } else {
            CommandResult& result = list.results[static_cast<std::size_t>(took - list.commands.begin())];
            result.addError(why);
            result.setSucceeded(false);
        }
        allCompleted = false;
    }
    progress.logSummary(list.results);
    return allCompleted;
}

} // namespace CommandProcessor
