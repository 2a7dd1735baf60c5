#pragma once

#include "Rovarozez/Commands/ModelCommand.h"
#include "Rovarozez/ModelStoreOptions.h"

namespace Utilities {
class ToolLog;
}

namespace CommandProcessor {

/// The base of the commands that work on a room model of the model store in place of a model file: "modelName"
/// names it in the store, and its files go to "modelFolder", by default a folder beside the command file named after
/// the model. The store operations that they are made of report failure by returning false with a text.
class ModelStoreCommand : public ModelCommand {
public:
    using ModelCommand::ModelCommand;

    std::unique_ptr<Command> create(const QJsonObject& options) const override;
    /// The store-command frame: the folder, the connection, the opening message, the log-in and the look-up, then
    /// `executeInStore`. A failure of any of them is added as an error and fails the command.
    bool execute(CommandResult& result) override;

    // The store operations on one stored model.
    static bool findModelId(StoredModelState& state, const QString& modelName, QString& error);
    static bool lockModel(StoredModelState& state, QString& error);
    static bool unlockModel(StoredModelState& state, QString& error);
    static bool downloadModelVersion(StoredModelState& state, const QString& targetFolder, bool includeResults,
                                     QString& error);
    static bool downloadAndLoadModel(StoredModelState& state, const QString& targetFolder, bool includeResults,
                                     QString& error);
    static bool uploadModel(StoredModelState& state, bool includeResults, const QString& comment, QString& error);
    /// Adds the model of `modelFile` to the store as a new room under the state's name, and takes the room's lock for
    /// the run, as a download with "lockModel" would.
    static bool addNewRoom(StoredModelState& state, const QString& modelFile, bool includeResults,
                           const QString& comment, QString& error);
    /// False when the store's list cannot be read, with its text: that is no proof that there are none.
    static bool hasPendingChanges(StoredModelState& state, bool& pending, QString& error);
    static bool mergePendingChanges(StoredModelState& state, Utilities::ToolLog& log, QString& error);
    static bool runModelMaintenance(StoredModelState& state, Utilities::ToolLog& log, QString& error);
    /// Files the report under the state's version in the store.
    static bool uploadReportFile(StoredModelState& state, const QString& reportFile, QString& error);

protected:
    std::string modelName() const { return textOption("modelName"); }
    /// Resolves the model folder, configures the connection and gives the model's record.
    StoredModelState& prepareModelFolder();
    void connectAndFindModel(StoredModelState& stored);
    void useDownloadedModel(const StoredModelState& stored) { useModelFile(stored.modelFile.toStdString()); }
    /// "Upload Room Model" names the folder first, and takes a room that the store does not have as a new one.
    virtual bool uploads() const { return false; }
    virtual bool executeInStore(StoredModelState& stored, CommandResult& result);

    std::string modelFolder;
};

class DownloadModelCommand : public Creatable<DownloadModelCommand, ModelStoreCommand> {
public:
    explicit DownloadModelCommand(const QJsonObject& options) : Creatable("Download Room Model", options) {}

protected:
    bool executeInStore(StoredModelState& stored, CommandResult& result) override;
};

class UploadModelCommand : public Creatable<UploadModelCommand, ModelStoreCommand> {
public:
    explicit UploadModelCommand(const QJsonObject& options) : Creatable("Upload Room Model", options) {}

protected:
    bool uploads() const override { return true; }
    bool executeInStore(StoredModelState& stored, CommandResult& result) override;
};

class MergeChangesCommand : public Creatable<MergeChangesCommand, ModelStoreCommand> {
public:
    explicit MergeChangesCommand(const QJsonObject& options) : Creatable("Merge Changes", options) {}

protected:
    bool executeInStore(StoredModelState& stored, CommandResult& result) override;
};

class ModelMaintenanceCommand : public Creatable<ModelMaintenanceCommand, ModelStoreCommand> {
public:
    explicit ModelMaintenanceCommand(const QJsonObject& options) : Creatable("Model Maintenance", options) {}

protected:
    bool executeInStore(StoredModelState& stored, CommandResult& result) override;
};

/// Writes one of the store's insights tables, as the store gives it, in the format of the file's extension.
class ExportInsightsCommand : public Creatable<ExportInsightsCommand, ModelStoreCommand> {
public:
    explicit ExportInsightsCommand(const QJsonObject& options) : Creatable("Export Insights", options) {}

    bool execute(CommandResult& result) override;
    std::vector<std::string> outputFiles() const override;

private:
    /// With ".csv" when it has no extension.
    std::string outputFile() const;
};

} // namespace CommandProcessor
