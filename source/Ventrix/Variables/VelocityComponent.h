#pragma once

#include "Ventrix/Variables/Variable.h"

namespace Ventrix {

/// One Cartesian component of the velocity, m/s. It is solved on the faces of its axis; `values` holds each cell's
/// high-face velocity.
class VelocityComponent : public Variable {
public:
    /// Each cell's low-face velocity, on the multi-level grid; empty until sized.
    std::vector<float> otherValues;

    explicit VelocityComponent(int axis);

    std::unique_ptr<Variable> newInstance() const override;
    bool isMomentumField() const override { return true; }
    bool usesFlowCellsOnly() const override { return true; }

    void resizeOtherValues(int cellCount);
    void setValue(int cell, double value) override;
    void initialise() override;
    void clearMemory() override;

    /// The mass flow, kg/s, that the pressure force and the weight of the air, each alone, would drive through this
    /// component's faces in a step, as of its last equation; 0 where gravity does not act along it. The continuity's
    /// stop asks no less than a few times its rounding.
    double forceFlow() const { return forceFlow_; }

    void selectLinearSolver(SolverList solvers) override;
    void solve() override;
    void updateNormalisation() override;
    void assemble() override;
    void applyBoundarySources() override;
    /// Brings the velocities of fixed flows that have no environment up to date with their flow rates.
    void updateBoundarySources() override;
    void addAttributeSource(VolumeRegion& region, BndrySource& source) override;
    void setFaceRegionBoundary(FaceRegion& region, BndrySource& source) override;

    bool equals(const Variable& other) const override;
    bool compareWithinTolerance(const Variable& other, float tolerance, float& relativeDifference, std::string& message,
                                bool withLocation) const override;

private:
    /// All of assemble() but the residual scale.
    void assembleEquation();
    /// Collective: the least residual scale that the rounding of the assembled equation's forces allows, N; 0 where
    /// gravity does not act along the component. Renews forceFlow().
    double forceScale();

    double forceFlow_ = 0;
};

} // namespace Ventrix
