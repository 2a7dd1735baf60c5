#pragma once

#include "Rovarozez/Commands/ModelCommand.h"

namespace CommandProcessor {

/// Sets values of the objects of one type from a CSV file, and saves the model.
class ImportPropertiesCommand final : public Creatable<ImportPropertiesCommand, ModelCommand> {
public:
    explicit ImportPropertiesCommand(const QJsonObject& options) : Creatable("Import Properties", options) {}

private:
    bool executeOn(LoadedModel& model, CommandResult& result) override;
    bool importFile(const std::string& path, EntityModel::Entity& root, CommandResult& result) const;
};

} // namespace CommandProcessor
