#pragma once

#include "Rovarozez/Commands/ModelCommand.h"

namespace CommandProcessor {

/// Has Nestrel solve a version of the model as it is saved, and saves the results in it. Nestrel works on an archive
/// beside the model, so a solve that fails leaves the model and its earlier results as they were.
class SolveModelCommand final : public Creatable<SolveModelCommand, ModelCommand> {
public:
    explicit SolveModelCommand(const QJsonObject& options) : Creatable("Solve Model", options) {}

private:
    bool executeOn(LoadedModel& model, CommandResult& result) override;
    bool solveThroughArchive(LoadedModel& model, CommandResult& result);
    bool setNumberOfIterations(const LoadedModel& model, CommandResult& result) const;
    /// For a model file that another program wrote during the solve: that stays, and the solved model goes beside it.
    bool keepEditedModel(LoadedModel& model, const std::string& archive, const std::string& change,
                         CommandResult& result) const;
    std::vector<std::string> xmlModelArguments(const LoadedModel& model) const;
    /// `arguments` name the model.
    bool runNestrel(std::vector<std::string> arguments, CommandResult& result) const;
};

} // namespace CommandProcessor
