// What the project does for the direct and the GPU linear solvers.

#include "Foundation/FileSystem/File.h"
#include "Foundation/Progress/ToolProgress.h"
#include "Ventrix/LinearSolvers/Direct/RegionSystemSolver.h"
#include "Ventrix/LinearSolvers/Gpu/GPUSolverCntrl.h"
#include "Ventrix/LinearSolvers/Gpu/GpuDevice.h"
#include "Ventrix/Parallel/Mpi.h"
#include "Ventrix/Project/FeatureSettings.h"
#include "Ventrix/Project/Project.h"
#include "Ventrix/Regions/SolutionRegionCntrl.h"
#include "Ventrix/Variables/VariableCntrl.h"

#include <algorithm>
#include <iostream>

namespace Ventrix {

bool Project::GathersEquations() const
{
    return settings_.useMixedPrecisionSolver && std::ranges::any_of(variables_->variables, [&](const Variable* solved) {
               return solved->maximumInnerIterations > 0 && !isIterativeSolverName(solved->linearSolverName()) &&
                      !(solved->isPressure() && solutionRegions_->useRegionSolvers);
           });
}

void Project::StartGpuSolvers()
{
    const JouleHeatingSettings& joule = features_->jouleHeating;
    const bool forJouleHeating = joule.enabled && joule.solveForElectricPotential && joule.usesGpuSolver();
    gpuSolvers_.reset();
    if (!Mpi::isRoot() || !(UsesGpuLinearSolver() || forJouleHeating))
        return;
    if (!Mpi::isStarted())
        CheckGpuComputeCapability();
    gpuSolvers_ = std::make_shared<GPUSolverCntrl>();
    // A GPU solve of the electric potential always keeps its log, which starts afresh with the run.
    if (features_->gpu.saveAmgxLogFile || forJouleHeating)
        gpuSolvers_->logFile = store_.getFileName("amgxdbg");
    if (forJouleHeating)
        FileSystem::File::remove(gpuSolvers_->logFile);
    gpuSolvers_->print(ProcessorAmgx::notice);
    reportMessage(ProcessorAmgx::notice);
}

void Project::CheckGpuComputeCapability() const
{
    // The GPU linear solvers run on the processor here (README, Limits), so a computer without a CUDA device or
    // driver can still solve: only a device too old for the dense solver is refused.
    if (findCudaDevice())
        RequireComputeCapability(getDeviceComputeCapability());
}

void Project::RequireComputeCapability(const ComputeCapability& capability) const
{
    if (capability >= minimumComputeCapability)
        return;
    // Without a progress receiver the console has it.
    if (const std::string found = "Compute Capability : " + capability.text(); progress_)
        progress_->message(found);
    else
        std::cout << found << '\n';
    throw std::runtime_error("The minimum required compute capability is " + minimumComputeCapability.text() +
                             " ; The current GPU has compute capability " + capability.text() +
                             " Please change linear solver!");
}

} // namespace Ventrix
