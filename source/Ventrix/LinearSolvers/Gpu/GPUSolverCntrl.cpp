#include "Ventrix/LinearSolvers/Gpu/GPUSolverCntrl.h"

#include "Foundation/Streams/FileStreams.h"

namespace Ventrix {

AMGXLinearSolver* GPUSolverCntrl::storedSolver(int index)
{
    if (index < 0)
        return nullptr;
    if (index >= std::ssize(storedSolvers_))
        storedSolvers_.resize(index + 1);
    auto& solver = storedSolvers_[index];
    if (!solver) {
        solver = std::make_unique<AMGXLinearSolver>();
        solver->sharedResources = &commonResources;
    }
    return solver.get();
}

void GPUSolverCntrl::releaseStoredSolvers()
{
    for (const auto& solver : storedSolvers_)
        if (solver)
            solver->release();
    storedSolvers_.clear();
    commonResources = {};
}

void GPUSolverCntrl::print(std::string_view line) const
{
    if (!logFile.empty())
        FileSystem::Kvofstream(logFile, std::ios::app) << line << '\n';
}

} // namespace Ventrix
