#pragma once

#include "Rovarozez/Commands/Command.h"

namespace CommandProcessor {

/// A prototype of each command, under the name that command files give it.
using CommandRegistry = std::map<std::string, std::unique_ptr<Command>>;

CommandRegistry buildCommandRegistry();
/// From an entry of a command file; null unless its "name" is exactly a registered one.
std::unique_ptr<Command> createCommand(const CommandRegistry& registry, const QJsonObject& entry);

} // namespace CommandProcessor
