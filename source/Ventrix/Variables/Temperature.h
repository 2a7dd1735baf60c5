#pragma once

#include "Ventrix/Variables/EnvironmentBoundary.h"
#include "Ventrix/Variables/Variable.h"

#include <span>

namespace Ventrix {

/// The temperature, °C. Every term of its equation is divided by the reference specific heat, so that all
/// coefficients are in kg/s.
class Temperature : public Variable {
public:
    float referenceTemperature = 0; ///< °C; of the residual's scale and of the lower bound
    Sunlight sunlight;              ///< set by the solar radiation

    Temperature();

    std::unique_ptr<Variable> newInstance() const override;

    void selectLinearSolver(SolverList solvers) override;
    void solve() override;
    void assemble() override;
    /// Adds conduction to the equation, isotropic or axis by axis.
    void setDiffusionCoefficients();
    void updateNormalisation() override;
    /// Puts the lower bound `adjustmentDelta` below the coldest of the reference and the supply temperatures.
    void adjustMinimumBound() override;
    void applyBoundarySources() override;
    void addAttributeSource(VolumeRegion& region, BndrySource& source) override;
    void setFaceRegionBoundary(FaceRegion& region, BndrySource& source) override;

private:
    void updateAfterSolve();
    void addInflow(FaceRegion& region, const BndrySource& source);
    /// Counts the iterations in a row over which the values have stood still and the solid bodies have balanced
    /// their heat before the solve, while `watchesMoves_`. Collective.
    void takeMoves(std::span<const double> before, bool balanced);

    /// A steady solve whose heat flows ask for a stop below what the rounding of the temperatures leaves takes the
    /// rounding's stop only once its temperatures have stopped moving and each solid body balances its heat within
    /// the stop's share of what passes through it: a residual that low is no proof on its own. A solve of a metal
    /// block on a thick pad meets its reduction on the rounding of the metal's cells in two or three cycles, which
    /// leave the slow rise of the block and its pad as a whole nearly untouched, so that their temperatures moved by
    /// less than `stillShare` of their range an iteration with 0.05 % of the heat still in them, and the wall took
    /// that much less; the multi-level grid's solves, which ask for a fifth of that reduction, did not stop there.
    bool watchesMoves_ = false;
    int stillIterations_ = 0; ///< in a row, up to the last solve
};

} // namespace Ventrix
