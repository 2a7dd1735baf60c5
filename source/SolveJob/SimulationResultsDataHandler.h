#pragma once

#include "EntityModel/ExternalDataManager.h"

#include <optional>

namespace CFDTool {

/// The handler of a model version's separate results file (`ProjectStore::getSimulationResultsFileName`), which the
/// store copies with the version and the upload sends with the model. Our models keep their results in the model file,
/// whose form `CFDJobReadWrite` chooses by its own switch; no step of a solve writes that file, and the override below
/// says only how it is to be saved.
class SimulationResultsDataHandler : public EntityModel::ExternalDataHandler {
public:
    static constexpr const char* name = "Simulation Results";
    std::string getName() const override { return name; }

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
