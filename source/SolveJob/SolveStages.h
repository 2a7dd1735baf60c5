#pragma once

#include "HPCServices/SolveSettings.h"

namespace CFDSolveJob {

/// A set of the bits of `Stage`.
using SolveStageFlags = std::uint32_t;

namespace Stage {

enum : SolveStageFlags {
    SolverExchange = 0x1,
    Grid = 0x100,
    Generate = 0x200,
    Verify = 0x400,
    /// What is generated goes into the model's store. Without it, it goes into the temporary sub-store.
    PrepareSolve = 0x800,
    Distribute = 0x2000,
    Initialise = 0x10000,
    RunSolver = 0x40000,
    Reassemble = 0x80000,
    PostProcess = 0x1000000,

    GenerationGroup = 0xfff,
    SolveGroup = 0xff000,
    PostProcessGroup = 0xff00000
};

} // namespace Stage

/// Empty for an unknown task.
constexpr SolveStageFlags solveStageFlags(SolveTask task)
{
    using enum SolveTask;
    switch (task) {
    case GenerateSolverExchange: return Stage::SolverExchange;
    case GenerateGrid: return Stage::Grid;
    case GenerateCFD: return solveStageFlags(GenerateGrid) | Stage::Generate;
    case VerifyModel: return solveStageFlags(GenerateCFD) | Stage::Verify;
    case GenerateForSolving: return solveStageFlags(VerifyModel) | Stage::PrepareSolve;
    case Initialise: return solveStageFlags(GenerateForSolving) | Stage::Initialise;
    case Distribute: return solveStageFlags(Initialise) | Stage::Distribute;
    case RunSolver: return Stage::RunSolver;
    case Reassemble:
    case PostProcess: return Stage::Reassemble | Stage::PostProcess;
    case PostProcessOnly: return Stage::PostProcess;
    case SolveOnly:
    case Solve: return solveStageFlags(Distribute) | solveStageFlags(ResumeSolve);
    case ResumeSolve: return Stage::RunSolver | solveStageFlags(PostProcess);
    }
    return 0;
}

constexpr bool isGenerationOnly(SolveStageFlags stages)
{
    return stages <= Stage::GenerationGroup;
}

} // namespace CFDSolveJob
