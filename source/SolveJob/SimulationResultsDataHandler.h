#pragma once

#include "EntityModel/ExternalDataManager.h"

#include <optional>

namespace CFDTool {

/// The results of a model version in a file of their own (`ProjectStore::getSimulationResultsFileName`), which the
/// store copies with the version and the upload sends with the model. The model file keeps them too, and is what is
/// read back: this file is the copy for those that want the results without the model. It holds an element
/// "Simulation_Results" with, for each entity that has a defined result, an "Entity" (its "ID", "Type" and "Name") of
/// "Result" elements ("Name", the result's path below the group, and its text as the model shows it). Compressed, it
/// is a zip archive of that document as "Simulation_Results.xml"; else the document itself.
class SimulationResultsDataHandler : public EntityModel::ExternalDataHandler {
public:
    static constexpr const char* name = "Simulation Results";
    std::string getName() const override { return name; }
    /// Writes `stem`.simulationresults aside and renames it; with no defined result, removes the file instead. When
    /// it cannot be written, the old file is removed too where it can be, and the text of the throw says which.
    void saveExternalData(const EntityModel::Entity& root, const std::string& stem) const override;
    static constexpr const char* extension = ".simulationresults";
    static constexpr const char* entryName = "Simulation_Results.xml";

    /// Process-wide: false saves the results file uncompressed. Until it is called the handler's default holds.
    static void setOverrideSaveCompressed(bool compressed);
    /// Empty while the default holds.
    static std::optional<bool> overrideSaveCompressed();
    /// Back to the default.
    static void clearOverrideSaveCompressed();
    /// As the override says; compressed by default.
    static bool savesCompressed() { return overrideSaveCompressed().value_or(true); }
};

} // namespace CFDTool
