#pragma once

#include <iosfwd>

namespace Ventrix {

/// The settings of algebraic multigrid. The values of the enumerations are stored in files.
struct AMGCntrl {
    /// Every value other than 0 means the V-cycle.
    enum class Cycle : int { Adaptive = 0, V = 1 };
    enum class Prolongation : int {
        DampedInjection = 0,
        Interpolation = 1,
        CoarseInertia = 2 ///< undamped injection from levels whose diagonals are enlarged
    };

    Cycle type = Cycle::Adaptive;
    int maxLevels = 10;
    int relaxations = 5;      ///< ILU sweeps in one visit of a level; at least one is made
    int maxIterations = 1000; ///< only stored: a solve brings its own limit
    Prolongation prolongationType = Prolongation::DampedInjection;
    float inertiaRelaxation = 0.1f;      ///< CoarseInertia multiplies coarse diagonals by 1 + this
    float prolongationRelaxation = 0.9f; ///< the damping of a coarse correction
    float residualReduction = 0.15f;     ///< a level has converged below this fraction of its first residual
    bool excludeFixValueCells = false;   ///< asks the variable to call ASolver::detectFixedRows

    /// The block is optional: without its first line, "Type=", nothing is read.
    void read(std::istream& in);
    void write(std::ostream& out) const;

    bool operator==(const AMGCntrl&) const = default;
};

} // namespace Ventrix
