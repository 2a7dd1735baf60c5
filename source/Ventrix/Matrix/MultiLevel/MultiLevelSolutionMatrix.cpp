#include "Ventrix/Matrix/MultiLevel/MultiLevelSolutionMatrix.h"

#include "Foundation/Profiling/ProfileScope.h"
#include "Ventrix/LinearSolvers/Direct/DirectSolve.h"
#include "Ventrix/LinearSolvers/LinearSolverNames.h"
#include "Ventrix/ModelContext.h"
#include "Ventrix/Parallel/Mpi.h"
#include "Ventrix/Variables/VariableCntrl.h"
#include "Ventrix/Variables/VelocityComponent.h"

#include <cmath>
#include <stdexcept>
#include <utility>

namespace Ventrix {

MultiLevelSolutionMatrix::MultiLevelSolutionMatrix(ModelContext& project, MultiLevelGrid& grid)
    : SolutionMatrix(MatrixKind::MultiLevel, project, grid), grid(grid)
{
}

MultiLevelSolutionMatrix::~MultiLevelSolutionMatrix() = default;

void MultiLevelSolutionMatrix::Init(int cellCount)
{
    const Profiling::ProfileScope scope("InitMultiLevelSolutionMatrix");
    matrixData.setCellCount(cellCount);
    if (!isViewOnly()) {
        if (cellCount > 0 && project.settings().useMixedPrecisionSolver) {
            createLinearSystem();
        } else if (cellCount > 0) {
            linearSolver.reset();
            matrixData.attachGraph(&grid.graph());
            matrixData.allocate();
            workspace.resize(cellCount);
        }
        densities();
        cellDensity->values.assign(cellCount, 0.0f);
        cellWork.assign(cellCount, 0.0f);
        ResetFaceConductances();
        ResetFaceFluxArrays();
        levelJumps = findLevelJumps(grid);
    }
    InitCellMaterials();
}

void MultiLevelSolutionMatrix::createLinearSystem()
{
    linearSolver = ASolver::create(project.settings().solverPrecision == 0 ? Precision::Single : Precision::Double);
    linearSolver->clearLinearSolvers();
    for (Variable* variable : project.GetVariableCntrl().variables) {
        // The decomposition cuts multigrid levels for the temperature only: on a rank, another variable's multigrid
        // would find no levels of its part to solve on, so it takes conjugate residuals, which need none.
        if (Mpi::isParallel() && !variable->isTemperature() && variable->usesMultigrid())
            variable->linearSolverSetting = LinearSolverNames::conjugateResidual;
        linearSolver->addLinearSolver(variable->linearSolverSetting);
    }
    linearSolver->attachGraph(grid.graph());
    directSolve = std::make_unique<DirectSolve>();
}

VelocityComponent& MultiLevelSolutionMatrix::velocityComponent(int axis) const
{
    return *project.GetVariableCntrl().velocity[axis];
}

bool MultiLevelSolutionMatrix::reconstructsGradients(const Variable& variable) const
{
    return project.settings().useGradientReconstructionScheme && variable.useGradientReconstruction;
}

void MultiLevelSolutionMatrix::refuseBoundaryFields() const
{
    if (hasBoundaryFields())
        throw std::runtime_error("Not available for MLU grid!\n");
}

void MultiLevelSolutionMatrix::InitFromOtherSolution(const Variable& source)
{
    const SolutionMatrix* other = source.solutionMatrix;
    if (!other || other->GetKind() != MatrixKind::MultiLevel)
        ReportWrongGrid("An unstructured solution cannot be initialized from a structured solution");
    Variable& variable = *currentVariable;
    if (variable.isVelocityComponent())
        return;
    const bool sameGrid = grid.sameGeometry(other->GetGrid());
    for (int cell = 0; cell < grid.cellCount(); ++cell) {
        if (sameGrid)
            variable.setValue(cell, source.value(cell));
        else if (!grid.isDummyCell(cell) || grid.isHybridCell(cell))
            if (const auto value = other->ValueAtPoint(grid.cellCentre(cell), source))
                variable.setValue(cell, *value);
    }
}

// ---- The store of the current equation

EquationRef MultiLevelSolutionMatrix::CurrentEquation()
{
    if (linearSolver)
        return linearSolver->equations();
    return Equations<float>{.x = currentVariable ? currentVariable->floatValues() : std::span<float>(),
                            .dx = workspace.correctionField,
                            .sp = workspace.apField,
                            .su = workspace.sourceField,
                            .aLow = matrixData.aLow,
                            .aHigh = matrixData.aHigh};
}

bool MultiLevelSolutionMatrix::isFaceEquation() const
{
    return currentVariable && currentVariable->isVelocityComponent() && !project.settings().useSSMethod;
}

void MultiLevelSolutionMatrix::BeginEquation(Variable& variable)
{
    currentVariable = &variable;
    if (isFaceEquation())
        return;
    forgetMomentumConductances();
    SolutionMatrix::BeginEquation(variable);
    if (linearSolver) {
        linearSolver->selectLinearSolver(variable.linearSolverSetting);
        std::as_const(variable).visitValues([&](auto values) { linearSolver->setSolution(values); });
    }
}

void MultiLevelSolutionMatrix::BeginEquationBeforeDiffusion(Variable& variable)
{
    struct Leave {
        bool& leaves;
        ~Leave() { leaves = false; }
    } const leave{leavesFaceCoefficients};
    leavesFaceCoefficients = linearSolver && (diffusesInOnePass(variable) || diffusesTemperatureByAxis(variable) ||
                                              renewsContinuityInOneWalk(variable));
    BeginEquation(variable);
}

void MultiLevelSolutionMatrix::SettleFaceCoefficients()
{
    if (!std::exchange(faceCoefficientsLeft, false))
        return;
    linearSolver->visit([](const auto& equations) {
        std::ranges::fill(equations.aLow, 0);
        std::ranges::fill(equations.aHigh, 0);
    });
}

void MultiLevelSolutionMatrix::ResetCoefficients()
{
    if (!linearSolver)
        matrixData.zeroCoefficients();
}

void MultiLevelSolutionMatrix::ClearWorkspace()
{
    SolutionMatrix::ClearWorkspace();
    faceCoefficientsLeft = false;
    if (!linearSolver)
        return;
    if (leavesFaceCoefficients) {
        linearSolver->clearCellVectors();
        faceCoefficientsLeft = true;
    } else {
        linearSolver->clearEquation();
    }
}

void MultiLevelSolutionMatrix::FixReferenceValues()
{
    if (currentVariable->isVelocityComponent())
        return;
    pinFloatingPressures();
    fixUnsolvedCells();
}

void MultiLevelSolutionMatrix::AssembleCentralCoefficients()
{
    if (linearSolver)
        linearSolver->addFaceSums();
    else
        matrixData.assembleCentralCoefficients(workspace.apField);
}

float MultiLevelSolutionMatrix::ResidualNorm()
{
    if (currentVariable->isVelocityComponent())
        return Mpi::sum(faceResidualScale());
    if (linearSolver)
        return static_cast<float>(Mpi::sum(linearSolver->residualNormalisation()));
    return static_cast<float>(Mpi::sum(cellResidualScale(matrixData.ap)));
}

// ---- Queries

float MultiLevelSolutionMatrix::GetFaceCoefficient(int side, int face) const
{
    if (side == -1 || face == -1)
        return 0;
    if (linearSolver)
        return static_cast<float>(side == lowSide ? linearSolver->highCoefficient(face)
                                                  : linearSolver->lowCoefficient(face));
    return side == lowSide ? matrixData.aHigh[face] : matrixData.aLow[face];
}

float MultiLevelSolutionMatrix::GetMaxNeighbourFlux(int cell, std::span<const float> values) const
{
    float largest = 0;
    for (const int side : {lowSide, highSide})
        for (const int face : grid.facesOnSide(cell, side))
            largest = std::max(
                largest, std::abs((values[grid.faceCell(face, side)] - values[cell]) * GetFaceCoefficient(side, face)));
    return largest;
}

float MultiLevelSolutionMatrix::GetSuperficialVelocity(int face) const
{
    return grid.openAreaFractions()[face] * faceVelocity[face];
}

UpwindFace MultiLevelSolutionMatrix::GetFaceCellsAndFlux(int face) const
{
    // A project that solves no flow, or opens its results only to view them, holds no fluxes; none of its steps asks.
    if (faceMassFluxes.empty())
        throw std::logic_error("The face mass fluxes are not held: the project solves no flow or only views results");
    const auto [low, high] = grid.faceCells(face);
    const float flux = faceMassFluxes[face];
    return flux > 0 ? UpwindFace{low, high, flux} : UpwindFace{high, low, flux};
}

UpwindFace MultiLevelSolutionMatrix::GetFaceCellsAndVelocity(int face) const
{
    UpwindFace result = GetFaceCellsAndFlux(face);
    const VelocityComponent& component = velocityComponent(grid.faceDirection(face));
    if (grid.graph().isInnerFace(face)) {
        result.value = storedFaceVelocity(component, face);
        return result;
    }
    // A face on the domain's edge has one cell, so there is no second level to compare. Its speed is the one that its
    // cell keeps on that side (a closed side shows the open one's), as for a closed inner face. The face's mass flux
    // is no speed, and it is always 0 here: an inlet's air enters its cell as a source, so a wetted surface on the edge
    // would find the air standing still.
    const auto [low, high] = grid.faceCells(face);
    const std::vector<float>& sideValues = low >= 0 ? component.values : component.otherValues;
    const int cell = low >= 0 ? low : high;
    result.value = cell >= 0 && cell < static_cast<int>(sideValues.size()) ? sideValues[cell] : 0.0f;
    return result;
}

std::vector<std::vector<int>> MultiLevelSolutionMatrix::CountCellFacesByAxis(std::span<const int> cells) const
{
    if (cells.empty())
        return {};
    std::vector<std::vector<int>> counts(3, std::vector<int>(cells.size()));
    for (std::size_t i = 0; i < cells.size(); ++i)
        for (const int face : grid.facesOnSide(cells[i], highSide))
            ++counts[grid.faceDirection(face)][i];
    return counts;
}

BitSet MultiLevelSolutionMatrix::MarkCrossAxisCells(bool onlyTagged)
{
    BitSet marked(grid.cellCount());
    for (int axis = 0; axis < 3; ++axis)
        openFaces(axis).forEach([&](InnerFace face) {
            for (const int across : {CFDGeometry::firstTangent(axis), CFDGeometry::secondTangent(axis)}) {
                const auto acrossSides = OpenSides::bit(across, lowSide) | OpenSides::bit(across, highSide);
                if (openSides.mask(face.low) & openSides.mask(face.high) & acrossSides)
                    continue;
                for (const int side : {lowSide, highSide}) {
                    const int cell = side == lowSide ? face.low : face.high;
                    if (openSides.isOpen(cell, axis, side) || !(openSides.mask(cell) & acrossSides))
                        continue;
                    grid.dummyCells().set(cell);
                    if (!onlyTagged || grid.isCellTagged(cell))
                        marked.set(cell);
                }
            }
        });
    return marked;
}

void MultiLevelSolutionMatrix::MarkBoundaryCells(std::span<float> values) const
{
    for (int face = 0; face < grid.faceCount() - grid.connectivity().trailingFaceCount; ++face) {
        if (grid.graph().isInnerFace(face) && grid.isFaceOpen(face))
            continue;
        for (const int side : {lowSide, highSide})
            if (const int cell = grid.faceCell(face, side); cell >= 0)
                values[cell] = 1;
    }
}

} // namespace Ventrix
