#pragma once

#include "Rovarozez/Commands/ModelCommand.h"

// The commands that write what a solve left in the model's store.

namespace CommandProcessor {

/// Writes one solved variable on a plane, at the points of a file, or in the cells, as a CSV file.
class ExportValuesCommand final : public Creatable<ExportValuesCommand, ModelCommand> {
public:
    explicit ExportValuesCommand(const QJsonObject& options) : Creatable("Export Values", options) {}
    std::vector<std::string> outputFiles() const override { return {fileOption("csvFilename")}; }

private:
    bool executeOn(LoadedModel& model, CommandResult& result) override;
};

/// Traces stream lines from seed points spread over objects of the model, and writes their points as a CSV file.
class ExportRawStreamlineDataCommand final : public Creatable<ExportRawStreamlineDataCommand, ModelCommand> {
public:
    explicit ExportRawStreamlineDataCommand(const QJsonObject& options)
        : Creatable("Export Raw Streamline Data", options)
    {
    }
    std::vector<std::string> outputFiles() const override { return {fileOption("outputFilename")}; }

private:
    bool executeOn(LoadedModel& model, CommandResult& result) override;
};

} // namespace CommandProcessor
