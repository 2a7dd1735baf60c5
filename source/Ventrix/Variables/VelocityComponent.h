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

    void selectLinearSolver(SolverList solvers) override;
    void solve() override;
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
};

} // namespace Ventrix
