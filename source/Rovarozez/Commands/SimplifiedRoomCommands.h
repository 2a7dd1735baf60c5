#pragma once

#include "Rovarozez/Commands/ModelCommand.h"

// Rooms in the simplified format of config/SimplifiedModelDataDefinition.xml: a room with cabinets, cooling units,
// grilles and obstructions as placed boxes with their power or flow.

namespace CommandProcessor {

/// The factory of the simplified format, made at the first call and kept for the run.
EntityModel::DataFactory& simplifiedModelDataFactory();

/// One simplified room file, and the room read from it or written to it.
class SimplifiedRoomModel {
public:
    explicit SimplifiedRoomModel(std::string fileName) : fileName(std::move(fileName)) {}

    /// False for an empty name, without asking the file system.
    bool fileExists() const;
    /// Replaces `room` with the file's; when it fails, `room` stays and `error` says why.
    bool read();
    /// Writes the model's room to the file and keeps what the file holds as `room`. False, with `error`, when the model
    /// has no room or the file cannot be written; the objects that the format has no place for go to `notes`.
    bool write(const LoadedModel& model);
    /// Makes `room` the model's root in place of what it held, built afresh. False, with `error`, when `room` cannot
    /// become a detailed model; the library items that were not found go to `notes`.
    bool convertToDetailedModel(LoadedModel& model);

    const std::string fileName;
    std::string error;
    EntityModel::EntityPtr room;
    std::vector<std::string> notes;
};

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
