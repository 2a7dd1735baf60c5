#pragma once

namespace Ventrix {

/// Where a linear solver's wall-clock time goes, in seconds.
struct SolverTimes {
    double setUp = 0; ///< the first residual, and the coefficients of coarse levels
    double factorisation = 0;
    double preconditioner = 0;
    double iteration = 0; ///< the iterations without their preconditioning

    SolverTimes& operator+=(const SolverTimes& other)
    {
        setUp += other.setUp;
        factorisation += other.factorisation;
        preconditioner += other.preconditioner;
        iteration += other.iteration;
        return *this;
    }
};

} // namespace Ventrix
