#pragma once

#include "EntityModel/TypeRef.h"
#include "HPCServices/SolveSettings.h"

#include <vector>

namespace NestrelNS {

enum class NestrelMode : std::int32_t {
    None = 0,
    Model = 1,
    EncryptionKey = 2,
    CrashTest = 3,
    MPITest = 4,
    MachineInfo = 5,
    CFDSolve = 10,            ///< a server sends the options
    CFDSolveUnencrypted = 20, ///< the same, with the socket's name in the clear
    HostSocket = 1000,        ///< a host program sends them
    XMLModel = 1001
};

constexpr bool isServerMode(NestrelMode mode)
{
    return mode == NestrelMode::CFDSolve || mode == NestrelMode::CFDSolveUnencrypted;
}

/// Whether the working folder is packed after the run. `Default` leaves that to the mode.
enum class ZipOutputMode : std::int32_t { Default = 0, Never = 1, Always = 2 };

/// The bits of a set of files that a run writes beside its model.
enum CFDProgressOutput : std::uint32_t { CSVProgress = 1, CFDProgressFile = 2, ExitCodeFile = 4 };
using CFDProgressOutputs = std::uint32_t;

/// A value that the solution control is given before the solve.
struct SolutionControlModification {
    EntityModel::AttributePath path;
    std::string value;

    bool operator==(const SolutionControlModification&) const = default;
};

/// All that the command line says.
struct NestrelSettings {
    NestrelMode mode = NestrelMode::None;
    std::string socketName;
    std::string modelFile; ///< the key file in the mode `EncryptionKey`
    CFDSolveJob::SolveSettings solveSettings;
    std::vector<SolutionControlModification> solutionControlModifications;

    std::string templateName;
    std::string settingsFile;
    std::string gridRulesFile; ///< accepted, but the model's settings file decides
    std::string debugModelFile;
    std::string solverExchangeDirectory;
    std::string outputModel;
    std::string encryptedPassword; ///< of an encrypted model file

    std::uint64_t delayedStart = 0;           ///< ms
    std::optional<std::int64_t> runTimeLimit; ///< s
    bool prependUTCTime = false;
    bool decodeSimulationResults = false; ///< the results file is saved uncompressed
    bool forceQuiet = false;
    std::optional<CFDProgressOutputs> progressOutputs; ///< none until an option names one
    ZipOutputMode zipOutputMode = ZipOutputMode::Default;

    /// A server follows the progress file, and gets no tables unless it asks.
    CFDProgressOutputs effectiveProgressOutputs() const
    {
        return progressOutputs.value_or(isServerMode(mode) ? CFDProgressOutputs{} : CFDProgressOutputs{CSVProgress});
    }
    bool operator==(const NestrelSettings&) const = default;
};

} // namespace NestrelNS
