#pragma once

#include "Ventrix/Settings/CheckPointSettings.h"
#include "Ventrix/Settings/ProjectKinds.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace CFDGenerator {

/// Whether the store's large files are written as bytes or as text.
enum class ProjectFileFormat : std::int32_t { ProjectDefined = 0, Binary = 1, Text = 2 };

/// How much of the generation the store's data make needless. Each mode holds the bits of those before it. The values
/// are stored in files.
enum class SkipMode : std::int32_t { None = 0, Grid = 1, Generation = 3, Verification = 7 };

constexpr bool covers(SkipMode mode, SkipMode wanted)
{
    return (static_cast<int>(mode) & static_cast<int>(wanted)) == static_cast<int>(wanted);
}

struct SkipInfo {
    SkipMode mode = SkipMode::None;
    bool success = true; ///< how the work that is skipped ended when it was done
};

/// What a solve asks of the generator beyond what the model says.
struct GenerationOptions {
    Ventrix::SolutionType solutionType = Ventrix::SolutionType::Standard;
    /// Go on from the solution in the store, for as many iterations or time steps again as the model asks for.
    bool continueSolution = false;
    std::optional<int> startFromTimeStep; ///< of a continued transient solve; none: the last that was saved
    /// The directory of a store whose fields a solve that is not continued starts from; may be empty.
    std::string initialiseFrom;
    bool mayReuseGrid = false; ///< the grid in the store is known to fit the model
    std::string gridRulesFile;
    ProjectFileFormat fileFormat = ProjectFileFormat::ProjectDefined;
    Ventrix::CheckPointSettings checkPoints;
    int coreCount = 1;   ///< of the solve
    int threadCount = 1; ///< that the generator may use
    /// Runs before a generation that does not go on from the solution in the store overwrites or removes it. May be
    /// empty.
    std::function<void()> beforeEarlierResultsGo;
};

} // namespace CFDGenerator
