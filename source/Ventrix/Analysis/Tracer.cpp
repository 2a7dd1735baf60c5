#include "Ventrix/Analysis/Tracer.h"

#include "Ventrix/LinearSolvers/ASolver.h"
#include "Ventrix/LinearSolvers/LinearSolverNames.h"
#include "Ventrix/Matrix/SolutionMatrix.h"
#include "Ventrix/ModelContext.h"
#include "Ventrix/Regions/RegionCntrl.h"
#include "Ventrix/Variables/VariableCntrl.h"

namespace Ventrix {

class Tracer::Marker final : public Variable {
public:
    Marker(SolutionMatrix& matrix, const IterationLimits& limits) : Variable("CIC")
    {
        minimumBound = 0;
        maximumBound = 1;
        stopResidualSum = limits.terminationCriterion;
        maximumInnerIterations = limits.maxInnerIterations;
        linearSolverResidualReduction = limits.innerTerminationCriterion;
        divergenceLimit = 1e20f;
        linearSolverSetting = LinearSolverNames::conjugateResidual;
        solutionMatrix = &matrix;
        linearSolver = namedSolver(matrix.GetLinearSolvers(), linearSolverSetting);
        if (ASolver* system = matrix.GetLinearSystem())
            system->addLinearSolver(linearSolverSetting);
        values.assign(matrix.GetCellCount(), 0.0f);
    }

    void assembleWith(const std::function<void()>& addSources)
    {
        prepareMatrix();
        solutionMatrix->AddFalseTimeStepTerm(); // all but nothing: it holds air that no flow reaches
        updateCoefficients();
        addDiffusion();
        solutionMatrix->AddConvectionTerms();
        addSources();
        finishAssembly();
    }

    using Variable::solveAssembledEquation;
};

Tracer::Tracer(SolutionMatrix& matrix, const IterationLimits& limits)
    : matrix_(matrix), previous_(matrix.currentVariable),
      marker_(static_cast<Marker&>(
          matrix.GetProject().GetVariableCntrl().registerVariable(std::make_unique<Marker>(matrix, limits))))
{
}

/// The marker is the analysis's own scratch field, and goes with it. The analyses that trace run one after the other in
/// one solve, each with a tracer of this name, so a marker left registered would give the next a second "CIC" beside
/// it, and the results written after the analysis a field that the model does not hold. Nor do the solution regions
/// take an entry for it: the tracer assembles and solves its own equation, and no region solves it with the others.
Tracer::~Tracer()
{
    turnFlow(false);
    matrix_.currentVariable = previous_;
    matrix_.GetProject().GetVariableCntrl().removeVariable(&marker_);
}

Variable& Tracer::variable() const
{
    return marker_;
}

void Tracer::turnFlow(bool reversed)
{
    if (std::exchange(reversed_, reversed) != reversed)
        matrix_.ReverseFlowDirection();
}

void Tracer::restart(bool reversed)
{
    turnFlow(reversed);
    marker_.setAllValues(0);
}

void Tracer::assemble(const std::function<void()>& addSources)
{
    marker_.assembleWith(addSources);
}

void Tracer::addInflows(const Entering& entering) const
{
    const float sign = reversed_ ? -1 : 1;
    // Every flow boundary that lets air in gives it a marker, whatever attributes it holds: one passed over for want of
    // an environment or a device would let its air into the cells with no value at all.
    for (const FaceRegion* region : matrix_.GetProject().GetRegionCntrl().fixedFlowFaceRegions) {
        const float value = entering(*region);
        const bool yields = !region->has(RegionAttributeType::FixFlow); // an opening, to a fixed flow that covers it
        matrix_.VisitEquation([&](const auto& equation) {
            for (std::size_t i = 0; i < region->faceFlows.size(); ++i)
                if (const float flow = sign * region->faceFlows[i]; flow > 0 && (!yields || region->ownsFace(i)))
                    equation.addFixedValue(region->cells[i], flow, value);
        });
    }
}

void Tracer::hold(std::span<const int> cells, float value) const
{
    matrix_.VisitEquation([&](const auto& equation) {
        for (const int cell : cells)
            equation.setFixedValue(cell, fixedCoefficient, value);
    });
}

bool Tracer::solve()
{
    marker_.solveAssembledEquation();
    return marker_.isConverged();
}

Monitor Tracer::measure(Region& region) const
{
    Monitor monitor;
    matrix_.CollectRegionBoundarySummary(region, monitor);
    return monitor;
}

} // namespace Ventrix
