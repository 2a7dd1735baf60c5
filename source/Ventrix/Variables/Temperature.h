#pragma once

#include "Ventrix/Variables/EnvironmentBoundary.h"
#include "Ventrix/Variables/Variable.h"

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
};

} // namespace Ventrix
