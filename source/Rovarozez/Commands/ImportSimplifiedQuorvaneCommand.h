#pragma once

#include "Rovarozez/Commands/ModelCommand.h"

namespace CommandProcessor {

/// Brings a design of the partner electrical-thermal solver into an equipment model, as one step that a failure
/// undoes, and saves the model.
class ImportSimplifiedQuorvaneCommand final : public Creatable<ImportSimplifiedQuorvaneCommand, ModelCommand> {
public:
    explicit ImportSimplifiedQuorvaneCommand(const QJsonObject& options)
        : Creatable("Import Simplified Quorvane", options)
    {
    }

private:
    bool executeOn(LoadedModel& model, CommandResult& result) override;
};

/// Whether the model is one of equipment; otherwise says so.
bool checkEquipmentModel(const LoadedModel& model, CommandResult& result);

} // namespace CommandProcessor
