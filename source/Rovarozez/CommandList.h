#pragma once

#include "Rovarozez/CommandRegistry.h"

namespace CommandProcessor {

class PerformanceRecord;

/// The commands of all command files of a run, in order, and after it a result for each.
struct CommandList {
    std::vector<std::unique_ptr<Command>> commands;
    std::vector<CommandResult> results;
    int unread = 0; ///< entries that named no known command, and command files that could not be read
};

/// Appends the file's commands. False, with the reason in the log, when the file or any of its commands was left out.
bool readCommandFile(CommandList& list, const CommandRegistry& registry, const std::string& path,
                     CommandProgress& progress);
/// The registered command names, nearest to `name` first, for the message about a name that is none of them.
std::string knownCommandsText(const CommandRegistry& registry, const QString& name);
/// Refuses an option name with a blank.
bool validateCommands(const CommandList& list, std::string& error);
/// Stops after a failed command, unless that has "abortOnFail" off. True when all have completed.
bool runCommands(CommandList& list, CommandProgress& progress, bool testing, PerformanceRecord* performance);

} // namespace CommandProcessor
