#pragma once

#include <iosfwd>
#include <string>

namespace Ventrix {

/// The choices for a solve on the GPU, each as its position in the list of that setting's names.
struct AMGXCntrl {
    int linearSolverType = 0; ///< multigrid, Krylov or lightweight
    int krylovSolverType = 0;
    int krylovPreconditionerType = 0;
    int lightweightSolverType = 0;
    int amgAlgorithmType = 0;
    int cycleType = 0;
    int smootherType = 0;
    int coarseSolverType = 0;

    /// The block and each of its lines may be missing. A position outside its list throws.
    void read(std::istream& in);
    std::ostream& write(std::ostream& out) const;
    std::ostream& writeSummary(std::ostream& out) const;
    /// The configuration of an AmgX solver, as compact JSON.
    std::string buildJsonConfig() const;

    bool hasDenseCoarseSolver() const { return coarseSolverType == 0; }
    bool operator==(const AMGXCntrl&) const = default;
};

} // namespace Ventrix
