#pragma once

#include "Rovarozez/Commands/Command.h"
#include "Rovarozez/LoadedModel.h"

#include <memory>

namespace CommandProcessor {

/// For its life, saved files name that application as their maker. The factory must outlive it.
class DataFactoryLabelGuard {
public:
    DataFactoryLabelGuard(EntityModel::DataFactory& factory, std::string label)
        : factory_(factory), previous_(factory.getLabel())
    {
        factory_.setLabel(std::move(label));
    }
    ~DataFactoryLabelGuard() { factory_.setLabel(previous_); }
    DataFactoryLabelGuard(const DataFactoryLabelGuard&) = delete;
    DataFactoryLabelGuard& operator=(const DataFactoryLabelGuard&) = delete;

private:
    EntityModel::DataFactory& factory_;
    std::string previous_;
};

/// For its life, saved models name that product as the one that last modified them. The factory must outlive it.
class ProductNameGuard {
public:
    ProductNameGuard(EntityModel::DataFactory& factory, std::string name)
        : factory_(factory), previous_(factory.getProductName())
    {
        factory_.resetProductName(std::move(name));
    }
    ~ProductNameGuard() { factory_.resetProductName(previous_); }
    ProductNameGuard(const ProductNameGuard&) = delete;
    ProductNameGuard& operator=(const ProductNameGuard&) = delete;

private:
    EntityModel::DataFactory& factory_;
    std::string previous_;
};

/// The kind of a model file, without the dot: "room", "cabinet" or "equipment" for a zipped file of that extension or a
/// plain XML file whose root element is a project of that kind (only the start of the file is read), and otherwise the
/// file's own extension. Commands that serve one kind of model check it before they read the file.
std::string getFormatExtension(const std::string& path);

/// The base of the commands that work on a model. By itself it is "Select Model", which names the model for those that
/// follow.
class ModelCommand : public Command {
public:
    explicit ModelCommand(const QJsonObject& options) : Command("Select Model", options) {}
    using Command::Command;

    std::string name() const override;
    std::unique_ptr<Command> create(const QJsonObject& options) const override;
    bool execute(CommandResult& result) override;

protected:
    /// The command's own work. The model may not be read yet.
    virtual bool executeOn(LoadedModel& model, CommandResult& result);

    /// The opening message of most commands.
    void announce(const LoadedModel& model, CommandResult& result) const;
    // These report why they fail.
    static bool checkFileExists(const LoadedModel& model, CommandResult& result);
    bool loadModel(LoadedModel& model, CommandResult& result);
    static bool saveModel(LoadedModel& model, CommandResult& result);
    /// Saves the model unless the option "saveModel" is false.
    bool saveIfAsked(LoadedModel& model, CommandResult& result) const;
    /// With the warnings of the save of `model`.
    static bool trySave(const LoadedModel& model, const std::function<void()>& save, CommandResult& result);
    /// Runs the command's edits of a read model as one undo step named after the command. When `edit` returns false
    /// or throws, the step is undone, so that a failed command leaves nothing behind for a later one to save.
    bool editInOneStep(LoadedModel& model, const std::function<bool()>& edit) const;
    /// It is inherited only together with the file.
    std::string modelVersion() const;
    /// This command's model, and that of the model commands after it that name none.
    void useModelFile(std::string path) { resolvedFilename_ = std::move(path); }

    /// Its own, or else that of the model command before it.
    const std::string& modelFilename(CommandResult& result);
    /// What `modelFilename` found, a downloaded model's file among them; empty before it was asked.
    const std::string& resolvedModelFilename() const { return resolvedFilename_; }

private:
    ModelCommand* previousModelCommand() const;

    std::string resolvedFilename_;
    std::unique_ptr<DataFactoryLabelGuard> labelGuard_;
    std::unique_ptr<ProductNameGuard> productNameGuard_; ///< released before the label's guard
};

} // namespace CommandProcessor
