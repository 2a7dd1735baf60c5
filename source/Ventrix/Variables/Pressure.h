#pragma once

#include "Ventrix/Variables/Variable.h"

namespace Ventrix {

/// The pressure, Pa. Its equation is continuity, solved for the correction that makes the face fluxes balance.
class Pressure : public Variable {
public:
    Pressure();

    std::unique_ptr<Variable> newInstance() const override;
    bool usesFlowCellsOnly() const override { return true; }

    void selectLinearSolver(SolverList solvers) override;
    /// Corrects the pressure and the face velocities, then refreshes the boundary flows.
    void solve() override;
    void assemble() override;
    using Variable::solveAssembledEquation; // for the flow potential
    void updateNormalisation() override;
    void applyBoundarySources() override;
    void addAttributeSource(VolumeRegion& region, BndrySource& source) override;
    void setFaceRegionBoundary(FaceRegion& region, BndrySource& source) override;

    /// Refreshes the mass flows of the flow paths, the fixed flows and the openings, in that order.
    void updateBoundaryFlows();
    /// With `final` the faces without a resistance also take the flow that the pressure drives.
    void updateFixPressureFlows(bool final);
    void updateFixFlows();
    void balanceFlowPaths();
    void completeFixFlows();
    /// Moves the pressure of the whole air by what makes its openings take what its fixed flows bring.
    void levelAgainstOpenings();
    /// Sums, in the boundary field buffer, the coefficients of the resistances that cover each face of an opening.
    void collectFaceResistanceCoefficients();

private:
    void updateFaceResistances();
    void relaxClosedRegions();
    void copyUserVelocities();
};

} // namespace Ventrix
