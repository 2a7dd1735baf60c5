#pragma once

#include "Rovarozez/Commands/ModelCommand.h"

namespace CommandProcessor {

/// Writes a CSV file with a row for each object that is found, and a column for each property.
class ExportPropertiesCommand final : public Creatable<ExportPropertiesCommand, ModelCommand> {
public:
    explicit ExportPropertiesCommand(const QJsonObject& options) : Creatable("Export Properties", options) {}

    std::vector<std::string> outputFiles() const override { return {csvFilename()}; }

private:
    bool executeOn(LoadedModel& model, CommandResult& result) override;
    std::string csvFilename() const { return fileOption("csvFilename"); }
};

} // namespace CommandProcessor
