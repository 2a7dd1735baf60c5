#include "Ventrix/LinearSolvers/Gpu/DenseGpuSolver.h"

#include "Ventrix/LinearSolvers/Gpu/CudaModule.h"
#include "Ventrix/LinearSolvers/Gpu/GpuDevice.h"

#include <Eigen/LU>

#include <stdexcept>

namespace Ventrix {
namespace {

using Status = CudaModule::Status;
using Matrix = Eigen::MatrixXf;

Status solveOnProcessor(const float* a, const float* b, float* x, int n)
{
    const Eigen::PartialPivLU<Matrix> factors(Eigen::Map<const Matrix>(a, n, n));
    if ((factors.matrixLU().diagonal().array() == 0).any())
        return Status::Singular;
    Eigen::Map<Matrix>(x, n, n) = factors.solve(Eigen::Map<const Matrix>(b, n, n));
    return Status::Solved;
}

} // namespace

void DenseGpuSolver::solve(const float* a, const float* b, float* x, int n) const
{
    if (n <= 0)
        return;
    const CudaModule* cuda = findCudaDevice();
    if (!cuda && report)
        report("No CUDA device is available. The dense solver runs on the processor.");

    // A failure of the device and a zero pivot come back to the caller as exceptions, not as an end of the process:
    // the run then says why in its log and closes its files, and a zero pivot does not pass on a solution of
    // infinities as if it were one.
    char message[CudaModule::textSize] = {};
    const Status status = cuda ? cuda->solveDense(a, b, x, n, message) : solveOnProcessor(a, b, x, n);
    if (status == Status::OutOfMemory)
        throw std::bad_alloc();
    if (status == Status::Failed)
        throw std::runtime_error(message);
    if (status == Status::Singular || !Eigen::Map<const Matrix>(x, n, n).allFinite())
        throw std::runtime_error("The dense solver has failed: its matrix is singular!\n");
}

} // namespace Ventrix
