#pragma once

#include "Rovarozez/Commands/ModelCommand.h"

namespace CommandProcessor {

/// Writes the summary of a room, an external domain or a chassis as a CSV file of names and values.
class ExportSummaryCommand final : public Creatable<ExportSummaryCommand, ModelCommand> {
public:
    explicit ExportSummaryCommand(const QJsonObject& options) : Creatable("Export Summary", options) {}
    std::vector<std::string> outputFiles() const override { return {fileOption("csvFilename")}; }

private:
    bool executeOn(LoadedModel& model, CommandResult& result) override;
};

/// Runs the model checkers and writes what they find as a CSV file, a row for each finding.
class ExportModelErrorsCommand final : public Creatable<ExportModelErrorsCommand, ModelCommand> {
public:
    explicit ExportModelErrorsCommand(const QJsonObject& options) : Creatable("Export Model Errors", options) {}
    std::vector<std::string> outputFiles() const override { return {fileOption("csvFilename")}; }

private:
    bool executeOn(LoadedModel& model, CommandResult& result) override;
};

} // namespace CommandProcessor
