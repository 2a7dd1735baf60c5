#pragma once

#include "Rovarozez/Commands/ModelCommand.h"

namespace CommandProcessor {

/// Saves the model, with a copy of its results, under another name. Later commands still work on the original.
class SaveModelAsCommand final : public Creatable<SaveModelAsCommand, ModelCommand> {
public:
    explicit SaveModelAsCommand(const QJsonObject& options) : Creatable("Save Model As", options) {}

    std::string name() const override;
    std::vector<std::string> outputFiles() const override;

private:
    bool executeOn(LoadedModel& model, CommandResult& result) override;
};

} // namespace CommandProcessor
