#pragma once

#include "Rovarozez/Commands/ModelCommand.h"

namespace CommandProcessor {

/// Writes the terminals of an equipment model, with their solved heat and temperatures, for the partner solver.
class ExportQuorvaneTerminalDataCommand final : public Creatable<ExportQuorvaneTerminalDataCommand, ModelCommand> {
public:
    explicit ExportQuorvaneTerminalDataCommand(const QJsonObject& options)
        : Creatable("Export Quorvane Terminal Data", options)
    {
    }

private:
    bool executeOn(LoadedModel& model, CommandResult& result) override;
};

} // namespace CommandProcessor
