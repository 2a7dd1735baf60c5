#pragma once

#include "Rovarozez/Commands/GatewaySynchroniser.h"
#include "Rovarozez/Commands/ModelStoreCommands.h"

namespace EntityModel {
class AttributePath;
}

namespace CommandProcessor {

/// Locks and downloads a stored room, merges the change requests that wait for it, lets the gateway synchroniser
/// bring the gateway's data into it (or feed its results back) and stores the synchronised room as a new version.
class GatewaySynchroniseCommand : public Creatable<GatewaySynchroniseCommand, ModelStoreCommand> {
public:
    explicit GatewaySynchroniseCommand(const QJsonObject& options);
    ~GatewaySynchroniseCommand() override;

    bool execute(CommandResult& result) override;
    GatewaySynchroniser::Mode synchroniseMode() const;

protected:
    bool executeInStore(StoredModelState& stored, CommandResult& result) override;

private:
    /// Sets the attribute when the option is given: its text, or "Yes"/"No" of its bool.
    void copyTextOption(EntityModel::Entity& entity, const EntityModel::AttributePath& path, const char* key) const;
    void copyYesNoOption(EntityModel::Entity& entity, const EntityModel::AttributePath& path, const char* key) const;
    /// Synchronises; false when it did not, with the errors added.
    bool synchronise(GatewaySynchroniser& synchroniser, const ModelStoreOptions& store, CommandResult& result);

    std::unique_ptr<EntityModel::DataFactory> dataFactory;
};

} // namespace CommandProcessor
