#pragma once

#include "CFDGenerator/GenerationOptions.h"
#include "HPCServices/CoreCount.h"

#include <variant>

namespace EntityModel {
enum class ProjectFlags : std::int32_t;
}

namespace CFDSolveJob {

/// Which stages of a solve to run.
enum class SolveTask : std::int32_t {
    GenerateSolverExchange = 1,
    GenerateGrid = 2,
    GenerateCFD = 3,
    VerifyModel = 4,
    GenerateForSolving = 5,
    Initialise = 6,
    Distribute = 7,
    RunSolver = 8,
    Reassemble = 9,
    SolveOnly = 10,
    PostProcess = 11,
    PostProcessOnly = 12,
    Solve = 13,
    ResumeSolve = 14
};

/// Whether a solve on one core goes through the MPI launcher.
enum class SingleCoreMode : std::int32_t { Automatic = 1, NeverMpi = 2, AlwaysMpi = 3 };

/// How much of a solution is kept. `Calculated` keeps the results of the entities, and no fields.
enum class StoredDataType : std::int32_t { Unknown = 0, Calculated = 10, CompressedOutput = 50, Full = 100 };

/// A checkpoint's number, 0 being the newest, or its file.
using CheckPointChoice = std::variant<int, std::string>;

/// What the user asks of one solve.
struct SolveSettings {
    NumCores numberOfCores;
    NumThreads numberOfThreads;
    std::string machineFile;
    SingleCoreMode singleCoreMode = SingleCoreMode::Automatic;
    std::string solver; ///< the program of a parallel solve; empty: the suite's own
    bool tryContinue = true;
    SolveTask solveTask = SolveTask::Solve;
    std::string initFromDirectory;
    bool testing = false; ///< paths are shown by their last part, and the stages are timed
    StoredDataType storedDataType = StoredDataType::Full;
    std::optional<CFDGenerator::ProjectFileFormat> projectFileFormat;
    std::optional<int> checkPointIterationInterval;
    std::optional<std::int64_t> checkPointElapsedTimeInterval; ///< s
    int numberOfCheckPoints = 0;
    bool checkPointCompress = true;
    std::optional<CheckPointChoice> continueFromCheckPoint;

    Ventrix::CheckPointSettings checkPoints() const
    {
        return {numberOfCheckPoints, checkPointIterationInterval, checkPointElapsedTimeInterval, checkPointCompress};
    }
    bool operator==(const SolveSettings&) const = default;
};

/// With what the model's settings file and its place add to that.
struct CFDJobSettings : SolveSettings {
    Ventrix::SolutionType solutionType = Ventrix::SolutionType::Standard;
    /// None leaves it to the generator to find what may be skipped.
    std::optional<CFDGenerator::SkipMode> skipMode = CFDGenerator::SkipMode::None;
    std::optional<int> continueFromTimeStep;
    bool reportCriticalModelErrors = true;
    std::string gridRulesFile;       ///< empty: that of the job environment
    std::string checkPointDirectory; ///< empty: the store's top-level folder
    std::string checkPointStoreName; ///< empty: the store's version folder
};

// The texts of the command line. What is not understood is `Unknown`, `ProjectDefined` and `Standard`.
StoredDataType parseStoredDataType(std::string_view text);
std::string storedDataTypeToString(StoredDataType type);
CFDGenerator::ProjectFileFormat parseProjectFileFormat(std::string_view text);
std::string projectFileFormatToString(CFDGenerator::ProjectFileFormat format);
Ventrix::SolutionType parseSolutionType(std::string_view text);

} // namespace CFDSolveJob

namespace HPCServices {

/// Whether a model of that kind has such a solution at all. Only a room has a floor void, or cooling to fail.
bool isSupportedSolutionType(EntityModel::ProjectFlags application, Ventrix::SolutionType type);

} // namespace HPCServices
