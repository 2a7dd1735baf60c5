#include "Rovarozez/CommandList.h"

#include "Rovarozez/CommandProgress.h"
#include "Rovarozez/ModelStoreOptions.h"
#include "Rovarozez/PerformanceRecord.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <fmt/core.h>

#include <algorithm>
#include <vector>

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
    const QByteArray text = file.readAll();
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError) {
        // The line and the column follow the offset, as an editor shows the place by them and not by its bytes.
        const QByteArray before = text.left(error.offset);
        const int line = before.count('\n') + 1;
        // Columns count characters, not bytes, from 1.
        const int column = QString::fromUtf8(before.mid(before.lastIndexOf('\n') + 1)).size() + 1;
        progress.message(fmt::format("Error Parsing {}: {} offset: {} (line {}, column {})", path,
                                     error.errorString().toStdString(), error.offset, line, column));
        return std::nullopt;
    }
    return document.isObject() ? QJsonArray{document.object()} : document.array();
}

/// Levenshtein's distance, letter case aside: the number of letters to change, add or drop.
std::size_t distance(const QString& from, const QString& to)
{
    const QString a = from.toLower(), b = to.toLower();
    std::vector<std::size_t> row(static_cast<std::size_t>(b.size()) + 1);
    for (std::size_t j = 0; j < row.size(); ++j)
        row[j] = j;
    for (int i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = static_cast<std::size_t>(i);
        for (int j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[static_cast<std::size_t>(j)];
            row[static_cast<std::size_t>(j)] = std::min(
                {above + 1, row[static_cast<std::size_t>(j - 1)] + 1, diagonal + std::size_t(a[i - 1] != b[j - 1])});
            diagonal = above;
        }
    }
    return row.back();
}

bool addCommand(CommandList& list, const CommandRegistry& registry, const QJsonObject& entry, const std::string& file)
{
    std::unique_ptr<Command> command = createCommand(registry, entry);
    if (!command)
        return false;
    command->previousCommand = list.commands.empty() ? nullptr : list.commands.back().get();
    command->commandFile = QFileInfo(QString::fromStdString(file)).absoluteFilePath().toStdString();
    command->commandFileFolder = QFileInfo(QString::fromStdString(file)).absolutePath().toStdString();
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
    if (!entries) {
        ++list.unread;
        return false;
    }
    bool allAdded = true;
    for (const QJsonValue entry : *entries)
        if (entry.isObject() && !addCommand(list, registry, entry.toObject(), path)) {
            progress.message("Failed to add command " + textOf(entry["name"]));
            // Names are matched exactly, letter case and blanks included, so the slip is most often a near miss:
            // the names that the run knows follow, the nearest first.
            progress.message(knownCommandsText(registry, QString::fromStdString(textOf(entry["name"]))));
            ++list.unread;
            allAdded = false;
        }
    return allAdded;
}

std::string knownCommandsText(const CommandRegistry& registry, const QString& name)
{
    std::vector<std::pair<std::size_t, std::string>> known;
    for (const auto& [command, prototype] : registry)
        known.emplace_back(distance(name, QString::fromStdString(command)), command);
    std::ranges::sort(known); // nearest first, then by name
    std::string text = "The known commands, closest first:";
    for (std::size_t at = 0; at < known.size(); ++at)
        text += (at == 0 ? " \"" : ", \"") + known[at].second + "\"";
    return text;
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

        // No selection is cleared first: this program has no window and holds no selection.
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
    progress.logSummary(list.results, list.unread);
    return allCompleted;
}

} // namespace CommandProcessor
