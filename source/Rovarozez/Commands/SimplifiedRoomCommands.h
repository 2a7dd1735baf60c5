#pragma once

#include "Rovarozez/Commands/ModelCommand.h"

// Rooms in the simplified format of config/SimplifiedModelDataDefinition.xml: a room with cabinets, cooling units,
// grilles and obstructions as placed boxes with their power or flow.

namespace CommandProcessor {

/// The factory of the simplified format, made at the first call and kept for the run.
EntityModel::DataFactory& simplifiedModelDataFactory();

/// Reads a simplified room and makes it the detailed model of the model file, which it saves.
class ImportSimplifiedModelCommand final : public Creatable<ImportSimplifiedModelCommand, ModelCommand> {
public:
    explicit ImportSimplifiedModelCommand(const QJsonObject& options)
        : Creatable("Import Simplified Room Model", options)
    {
    }

private:
    bool executeOn(LoadedModel& model, CommandResult& result) override;
};

/// Writes the model's room as a simplified room, and names each object that the format leaves out.
class ExportSimplifiedRoomCommand final : public Creatable<ExportSimplifiedRoomCommand, ModelCommand> {
public:
    explicit ExportSimplifiedRoomCommand(const QJsonObject& options) : Creatable("Export Simplified Room", options) {}
    std::vector<std::string> outputFiles() const override { return {fileOption("simplifiedFilename")}; }

private:
    bool executeOn(LoadedModel& model, CommandResult& result) override;
};

} // namespace CommandProcessor
