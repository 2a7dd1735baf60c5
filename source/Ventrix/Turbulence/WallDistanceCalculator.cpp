#include "Ventrix/Turbulence/WallDistanceCalculator.h"

#include "Ventrix/Grid/ComputationalGrid.h"
#include "Ventrix/LinearSolvers/ASolver.h"
#include "Ventrix/LinearSolvers/LinearSolverNames.h"
#include "Ventrix/Matrix/SolutionMatrix.h"
#include "Ventrix/Parallel/Mpi.h"

namespace Ventrix {
namespace {

/// phi, m²: 0 on the walls, with a Laplacian of -1, and the matrix's boundary fields' values beyond their sides.
class WallPotential final : public Variable {
public:
    explicit WallPotential(SolutionMatrix& matrix)
        : Variable("Wall Distance"), outside_(matrix.BoundaryFieldWallPotentials()),
          reachesWall_(matrix.MarkCellsThatReachWalls(outside_)), previous_(matrix.currentVariable)
    {
        minimumBound = 0;
        maximumInnerIterations = 100;
        linearSolverResidualReduction = 1e-4f;
        linearSolverSetting = LinearSolverNames::conjugateResidual;
        divergenceLimit = 1e20f;
        solutionMatrix = &matrix;
        linearSolver = namedSolver(matrix.GetLinearSolvers(), linearSolverSetting);
        if (ASolver* system = matrix.GetLinearSystem())
            system->addLinearSolver(linearSolverSetting);
        values.assign(matrix.GetCellCount(), 0.0f);
    }

    ~WallPotential() override { solutionMatrix->currentVariable = previous_; }

    bool reachesWall(int cell) const { return reachesWall_[cell] > 0; }
    std::span<const OutsideValue> outside() const { return outside_; }

    void assemble() override
    {
        prepareMatrix();
        solutionMatrix->AssembleWallDistanceEquation(outside_);
        // Without a wall the equation has no solution.
        solutionMatrix->VisitEquation([&](auto equation) {
            for (int cell = 0; cell < std::ssize(values); ++cell)
                if (!reachesWall(cell))
                    equation.fixRow(cell);
        });
        finishAssembly();
    }

private:
    std::vector<OutsideValue> outside_;
    std::vector<float> reachesWall_;
    Variable* previous_;
};

} // namespace

WallDistanceCalculator::WallDistanceCalculator() : VariableStore("WallDistance", {"walldistance", false}) {}

void WallDistanceCalculator::createVariables(int cellCount)
{
    variables = {&wallDistance, &wallGap};
    for (Variable* field : variables)
        field->resize(cellCount);
}

void WallDistanceCalculator::calculate(SolutionMatrix& matrix)
{
    WallPotential potential(matrix);
    for (int pass = 0; pass < iterationLimit; ++pass) {
        potential.solve();
        if (potential.isConverged())
            break;
    }
    matrix.ComputeWallDistanceFromField(potential.values, wallDistance.values, wallGap.values, potential.outside());

    // A flow cell whose air reaches no wall has its row fixed above, and so no potential to take a distance from: it
    // is given the diagonal of the whole domain, further than any wall could be, where the 0 that it holds would make
    // the wall models and the local Reynolds number take it for a cell on a wall.
    const ComputationalGrid& grid = matrix.GetGrid();
    Box domain = grid.domainBounds(); // of a structured grid, only this rank's part
    Mpi::Reduction().min(domain.min.x, domain.min.y, domain.min.z).max(domain.max.x, domain.max.y, domain.max.z).run();
    const auto diagonal = static_cast<float>(vectorLength(domain.size()));
    for (Variable* field : variables) {
        for (int cell = 0; cell < grid.cellCount(); ++cell)
            if (grid.isFlowCell(cell) && !potential.reachesWall(cell))
                field->values[cell] = diagonal;
        field->solutionMatrix = &matrix;
        matrix.ExchangeHaloValues(std::span(field->values));
    }
}

void WallDistanceCalculator::readAllFields(const ProjectStore& store, int step, const NameSet* names)
{
    if (active_)
        readFields(store, step, names, true);
}

void WallDistanceCalculator::writeFields(const ProjectStore& store, int step)
{
    if (active_)
        VariableStore::writeFields(store, step);
}

} // namespace Ventrix
