#pragma once

#include "Ventrix/LinearSolvers/Gpu/AMGXLinearSolver.h"

namespace Ventrix {

/// What the GPU linear solvers of one run share: their log, and the solvers that are kept from solve to solve.
class GPUSolverCntrl {
public:
    std::string logFile; ///< empty for no log
    AMGXCommonResources commonResources;

    /// The kept solver of a system, made at the first request; null for a negative index. Where the slots would be
    /// made empty for every region when the run starts, each comes with its first request, because only the regions'
    /// control knows their count, and a kept solver is wanted only for a region that is solved on the GPU at all.
    AMGXLinearSolver* storedSolver(int index);
    void releaseStoredSolvers();

    /// Appends a line to the log. One that cannot be written is dropped.
    void print(std::string_view line) const;

private:
    std::vector<std::unique_ptr<AMGXLinearSolver>> storedSolvers_;
};

} // namespace Ventrix
