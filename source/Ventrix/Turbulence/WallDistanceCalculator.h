#pragma once

#include "Ventrix/Variables/Variable.h"
#include "Ventrix/Variables/VariableStore.h"

namespace Ventrix {

/// Gives each flow cell its distance to the nearest wall, and the width of the passage that it lies in. It searches no
/// geometry: both follow from one Poisson equation.
class WallDistanceCalculator final : public VariableStore {
public:
    Variable wallDistance{"Wall Distance"}; ///< m
    Variable wallGap{"Wall Gap"};           ///< m
    int iterationLimit = 5;                 ///< of linear solves

    WallDistanceCalculator();

    /// While inactive, the file is neither read nor written.
    bool isActive() const { return active_; }
    void setActive(bool on) { active_ = on; }

    void createVariables(int cellCount);
    /// Air that touches no wall gets the diagonal of the domain for both. The cells beside the sides of the matrix's
    /// boundary fields take the wall potential beyond them that the fields hold: a zoom-in's reach its source's walls.
    /// Collective.
    void calculate(SolutionMatrix& matrix);

    bool rethrowsReadErrors() const override { return false; }
    bool storesStepFields() const override { return false; }
    void readAllFields(const ProjectStore& store, int step, const NameSet* names = nullptr) override;
    void writeFields(const ProjectStore& store, int step) override;

private:
    bool active_ = false;
};

} // namespace Ventrix
