#pragma once

#include "Ventrix/Variables/VariableStore.h"

#include <functional>
#include <optional>
#include <string>

namespace Ventrix {

/// Loads the surface temperatures of a stored step along with its fields, and no step twice in a row.
class RegionTemperatureReader {
public:
    /// The step that stands for the latest results.
    static constexpr int currentStep = -1;

    /// Reads the file at a path. Empty while the model keeps no surface temperatures.
    std::function<bool(const std::string& path)> readFunction;

    /// True when the step's temperatures are loaded, or `variableNames` is given and does not ask for them.
    bool requestStep(const ProjectData::ProjectStore& store, int step, const NameSet* variableNames = nullptr);

private:
    std::optional<int> loadedStep_;
};

} // namespace Ventrix
