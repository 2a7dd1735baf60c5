// The inertia of a variable that is kept in the cells: its time derivative, and the false time step that relaxes it.

#include "Foundation/Maths/FloatArray.h"
#include "Ventrix/Attributes/Controls/IterationCntrl.h"
#include "Ventrix/Grid/ComputationalGrid.h"
#include "Ventrix/LinearSolvers/ASolver.h"
#include "Ventrix/Matrix/SolutionMatrix.h"
#include "Ventrix/Matrix/TransportRules.h"
#include "Ventrix/ModelContext.h"
#include "Ventrix/Parallel/MemoryTraffic.h"
#include "Ventrix/Variables/Variable.h"

#include <utility>

namespace Ventrix {

namespace {

/// Calls `add(cell, rate × mass × weight)`, in kg/s, for every cell.
template <class Add>
void forEachCellInertia(const SolutionMatrix& matrix, float rate, std::span<const float> weights, Add add)
{
    const auto volumes = matrix.GetGrid().cellVolumes();
    const auto density = matrix.densities();
    const auto addWeighted = [&](auto weightOf) {
        const int count = static_cast<int>(volumes.size());
#pragma omp simd
        for (int cell = 0; cell < count; ++cell)
            add(cell, volumes[cell] * density[cell] * rate * weightOf[cell]);
    };
    if (weights.empty())
        addWeighted(UnitWeights());
    else
        addWeighted(weights);
}

/// 1/s. The temperature of a steady run may start out more strongly relaxed.
float falseTimeStepRate(const Variable& variable, const ModelContext& project)
{
    const float rate = 1 / variable.falseTimeStep;
    const bool starting = variable.isTemperature() && !project.isTransient() && variable.useInitialRelaxation &&
                          project.GetIterationCntrl().currentIteration < variable.numberOfInitialIterations;
    return starting ? std::max(rate, 1 / variable.initialFalseTimeStep) : rate;
}

} // namespace

/// Built for AVX as well as for the base processor; each cell's inertia is formed alike in either.
[[gnu::target_clones("avx", "default"), gnu::flatten]] void SolutionMatrix::addCellFalseTimeStepTerm()
{
    // Volumes, densities (and weights) to sp, or to sp, su and dx.
    MemoryTraffic::count(MemoryTraffic::Pass::assembly, GetGrid().cellCount(), 6);
    // The ratios hold each mixture's own specific heat, so that a mixed cell is relaxed by the heat that its transient
    // term gives it, as on the structured grid, rather than by that of the composite material's own entry.
    const auto weights = currentVariable->isTemperature() ? specificHeatRatios() : std::span<const float>();
    const float rate = falseTimeStepRate(*currentVariable, project);
    if (std::exchange(falseTimeStepWritesWorkspace, false)) {
        // The first term of the equation: it writes all three work arrays, which were left uncleared for it.
        if (GetGrid().cellVolumes().size() != workspace.apField.size())
            workspace.zero();
        float *const sp = workspace.apField.data(), *const su = workspace.sourceField.data();
        float* const dx = workspace.correctionField.data();
        // The false time step's own coefficients, which the residual's scale leaves out, are the same as written.
        falseTimeStepCoefficients.resize(workspace.apField.size());
        float* const own = falseTimeStepCoefficients.data();
        forEachCellInertia(*this, rate, weights, [=](int cell, float inertia) {
            sp[cell] = own[cell] = 0.0f + inertia;
            su[cell] = 0.0f;
            dx[cell] = 0.0f;
        });
        return;
    }
    VisitEquation([&](auto equations) {
        forEachCellInertia(*this, rate, weights, [=](int cell, float inertia) { equations.addSp(cell, inertia); });
    });
    // The scale of the residual must not depend on the relaxation. The coefficients are kept here, in the system or
    // beside the work arrays, for every variable and also where "Use Cell Flux= " is set: the heat-flow scale of the
    // temperature takes the plain norm as well, for its rounding floor (EnergyResidual.cpp).
    if (ASolver* system = GetLinearSystem())
        system->saveDiagonalSource();
    else {
        falseTimeStepCoefficients.resize(workspace.apField.size());
        FloatArray::assign(falseTimeStepCoefficients, workspace.apField);
    }
}

void SolutionMatrix::addCellTransientTerm()
{
    const auto weights = currentVariable->isTemperature() ? specificHeatRatios() : std::span<const float>();
    const float rate = 1 / static_cast<float>(project.timeStep());
    currentVariable->visitValuesAndPrevious([&](auto, auto previous) {
        if (previous.empty())
            return;
        // Volumes, densities (and weights) and the values before to sp and su, both read and written.
        MemoryTraffic::count(MemoryTraffic::Pass::assembly, GetGrid().cellCount(), weights.empty() ? 7 : 8);
        VisitEquation([&]<class T>(const Equations<T> equations) {
            forEachCellInertia(*this, rate, weights, [=](int cell, float inertia) {
                equations.addFixedValue(cell, inertia, static_cast<T>(previous[cell]));
            });
        });
    });
}

} // namespace Ventrix
