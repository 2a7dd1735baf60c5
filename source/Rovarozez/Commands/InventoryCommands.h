#pragma once

#include "Rovarozez/Commands/ModelCommand.h"

// The commands that bring a room's inventory and measured powers into its model.

namespace CommandProcessor {

/// Puts the IT equipment of an inventory into the slots of the room's cabinets, and saves the model.
class ImportInventoryCommand final : public Creatable<ImportInventoryCommand, ModelCommand> {
public:
    explicit ImportInventoryCommand(const QJsonObject& options) : Creatable("Import Inventory", options) {}

private:
    bool executeOn(LoadedModel& model, CommandResult& result) override;
};

/// Reads measured powers of cabinets or of the room, scales the modelled powers to them, and saves the model.
class ScalePowersCommand final : public Creatable<ScalePowersCommand, ModelCommand> {
public:
    explicit ScalePowersCommand(const QJsonObject& options) : Creatable("Scale Powers", options) {}

private:
    bool executeOn(LoadedModel& model, CommandResult& result) override;
};

} // namespace CommandProcessor
