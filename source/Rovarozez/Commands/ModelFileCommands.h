#pragma once

#include "Rovarozez/Commands/ModelCommand.h"

// The commands that compare models, make and list their versions, and write them as other files.

namespace CommandProcessor {

/// Compares the model with a test model, and fails when they differ unless told otherwise.
class CompareModelsCommand final : public Creatable<CompareModelsCommand, ModelCommand> {
public:
    explicit CompareModelsCommand(const QJsonObject& options) : Creatable("Compare Models", options) {}
    std::vector<std::string> outputFiles() const override { return {fileOption("testModelFilename")}; }
    /// The test model becomes a copy of the model.
    void updateReferenceFiles() override;

private:
    bool executeOn(LoadedModel& model, CommandResult& result) override;
};

/// Starts a version or an alternate after the current one, and saves the model on it.
class CreateNewVersionCommand final : public Creatable<CreateNewVersionCommand, ModelCommand> {
public:
    explicit CreateNewVersionCommand(const QJsonObject& options) : Creatable("Create New Version", options) {}

private:
    bool executeOn(LoadedModel& model, CommandResult& result) override;
};

/// Writes a CSV file of the versions of a model, with their types.
class ListVersionsCommand final : public Creatable<ListVersionsCommand, ModelCommand> {
public:
    explicit ListVersionsCommand(const QJsonObject& options) : Creatable("List Versions", options) {}
    std::vector<std::string> outputFiles() const override { return {fileOption("csvFilename")}; }

private:
    bool executeOn(LoadedModel& model, CommandResult& result) override;
};

/// Writes the shapes of the model's parts as an OBJ file and its MTL file.
class ExportOBJCommand final : public Creatable<ExportOBJCommand, ModelCommand> {
public:
    explicit ExportOBJCommand(const QJsonObject& options) : Creatable("Export OBJ", options) {}
    std::vector<std::string> outputFiles() const override;

private:
    bool executeOn(LoadedModel& model, CommandResult& result) override;
};

/// Saves the model, zipped, under another name.
class ImportDetailedModelCommand final : public Creatable<ImportDetailedModelCommand, ModelCommand> {
public:
    explicit ImportDetailedModelCommand(const QJsonObject& options) : Creatable("Import Detailed Model", options) {}

private:
    bool executeOn(LoadedModel& model, CommandResult& result) override;
};

/// Writes the current version as a plain XML file, with or without its hidden values and the files that it names.
class ExportDetailedModelCommand final : public Creatable<ExportDetailedModelCommand, ModelCommand> {
public:
    explicit ExportDetailedModelCommand(const QJsonObject& options) : Creatable("Export Detailed Model", options) {}
    std::vector<std::string> outputFiles() const override { return {fileOption("detailedFilename")}; }

private:
    bool executeOn(LoadedModel& model, CommandResult& result) override;
};

} // namespace CommandProcessor
