#pragma once

#include <cstdint>
#include <string>

namespace Ventrix {

/// What a project was opened for.
enum class RunMode : std::uint8_t {
    Default = 0,      ///< a runner prepares the model in its own process
    ViewOnly = 1,     ///< results are shown, nothing is solved
    Monitoring = 2,   ///< only the histories are read
    NoSolverData = 3, ///< the solver's own data structures are not built
    SolverRun = 4     ///< inside the Ventrix program
};

/// What the project's caller and its initialisation have decided; none of it is stored in the project file.
struct RunState {
    RunMode mode = RunMode::Default;
    /// The model is prepared without setting up a solution: no face and cell properties, no modelling check.
    bool skipModelSetUp = false;
    bool checkGroupedObjects = false;
    /// Set by the callers that cut a store for the processes of a run. No step of the project depends on it: the
    /// files that such a store needs beside the others (the split faces and the flow boundaries' open fractions of
    /// the hybrid cells) are written into every store.
    bool creatingDistributedData = false;
    bool allFilesForEachProcess = false;
    bool suppressStoredFaceFields = false;
    bool hasTemperatureDependentProperties = false;
    bool cancelled = false;
    std::string checkPointDirectory;
    std::string checkPointStoreName;
    std::string partitioningName = "None"; ///< how the grid of a parallel run was cut, for the run report
    /// The latest short report on the model's set-up, and the text of the latest failure.
    std::string statusMessage;
    std::string runTimeErrorMessage;
};

} // namespace Ventrix
