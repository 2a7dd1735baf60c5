#include "Ventrix/Matrix/Structured/StructuredSolutionMatrix.h"

#include "Foundation/Profiling/ProfileScope.h"
#include "Ventrix/LinearSolvers/AField.h"
#include "Ventrix/LinearSolvers/AMGLinearSolver.h"
#include "Ventrix/ModelContext.h"
#include "Ventrix/Parallel/MemoryTraffic.h"
#include "Ventrix/Parallel/Mpi.h"
#include "Ventrix/Parallel/ParallelCntrl.h"
#include "Ventrix/Variables/VariableCntrl.h"
#include "Ventrix/Variables/VelocityComponent.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace Ventrix {

namespace {

/// The setting for the mixed-precision solver asks for fields in double, which the plain arrays cannot solve.
void keepInSinglePrecision(Variable& variable)
{
    if (!variable.hasDoubleValues())
        return;
    variable.values.assign(variable.doubleValues().begin(), variable.doubleValues().end());
    variable.fieldPrecision = 0;
    variable.typedField.reset();
    variable.createTypedField();
}

} // namespace

StructuredSolutionMatrix::StructuredSolutionMatrix(ModelContext& project, StructuredGrid& grid)
    : SolutionMatrix(MatrixKind::Structured, project, grid), grid(grid)
{
}

void StructuredSolutionMatrix::Init(int cellCount)
{
    const Profiling::ProfileScope scope("InitStructuredSolutionMatrix");
    for (Variable* variable : project.GetVariableCntrl().variables)
        keepInSinglePrecision(*variable);
    matrixData.dimensions = grid.dimensions();
    matrixData.setCellCount(cellCount);
    if (!isViewOnly()) {
        // Boundary fields index the grid's cells by themselves: one that does not fit is refused here, before a
        // source is added at a cell that is not there.
        checkBoundaryFields();
        matrixData.allocate();
        workspace.resize(cellCount);
        // The density needs no Project's check here, but a density variable that there is takes this grid's size,
        // as the properties are written to it cell by cell.
        if (cellDensity)
            cellDensity->values.assign(cellCount, 0.0f);
        cellWork.assign(cellCount, 0.0f);
        ResetFaceConductances();
        ResetFaceFluxArrays();
    }
    InitCellMaterials();
}

void StructuredSolutionMatrix::BuildLevelMatrixData(AMGLinearSolver& solver, int levelLimit)
{
    if (Mpi::isParallel())
        solver.buildParallelLevels(matrixData, project.GetParallelCntrl(), levelLimit,
                                   project.settings().applyAmgExtension);
    else
        solver.buildLevels(matrixData, levelLimit);
}

// ---- The store of the current equation

Equations<float> StructuredSolutionMatrix::cellEquations()
{
    return {.x = currentVariable ? currentVariable->floatValues() : std::span<float>(),
            .dx = workspace.correctionField,
            .sp = workspace.apField,
            .su = workspace.sourceField,
            .aLow = {},
            .aHigh = {}};
}

Equations<float> StructuredSolutionMatrix::axisEquations(int axis)
{
    Equations<float> equations = cellEquations();
    equations.aLow = matrixData.coefficients[axis][highSide];
    equations.aHigh = std::span(matrixData.coefficients[axis][lowSide]).subspan(grid.cellStride(axis));
    return equations;
}

void StructuredSolutionMatrix::BeginEquation(Variable& variable)
{
    struct Leave {
        bool& leaves;
        ~Leave() { leaves = false; }
    } const leave{leavesCentralCoefficients};
    leavesCentralCoefficients = true;
    faceCoefficientsLeft.fill(variable.isVelocityComponent() || std::exchange(beginsBeforeDiffusion, false));
    SolutionMatrix::BeginEquation(variable);
}

void StructuredSolutionMatrix::BeginEquationBeforeDiffusion(Variable& variable)
{
    beginsBeforeDiffusion = true;
    BeginEquation(variable);
}

void StructuredSolutionMatrix::SettleFaceCoefficients()
{
    for (int axis = 0; axis < 3; ++axis)
        if (writesFaceCoefficients(axis))
            for (std::vector<float>& side : matrixData.coefficients[axis])
                std::ranges::fill(side, 0.0f);
}

void StructuredSolutionMatrix::ResetCoefficients()
{
    if (!leavesCentralCoefficients || std::ssize(matrixData.ap) != matrixData.cellCount()) {
        faceCoefficientsLeft.fill(false);
        return matrixData.zeroCoefficients();
    }
    for (int axis = 0; axis < 3; ++axis)
        if (!faceCoefficientsLeft[axis])
            for (std::vector<float>& side : matrixData.coefficients[axis])
                std::ranges::fill(side, 0.0f);
}

void StructuredSolutionMatrix::zeroFaceCoefficientsOutside(const BitSet& faces, int axis)
{
    const Equations<float> equations = axisEquations(axis);
    zeroWhereClear(faces, equations.aLow);
    zeroWhereClear(faces, equations.aHigh);
}

void StructuredSolutionMatrix::SetFaceConductance(int face, float conductance)
{
    if (!grid.isBoundaryFace(face))
        faceConductances[faceSlot(grid, face)] = conductance;
}

void StructuredSolutionMatrix::SetFaceCoefficient(int face, float value)
{
    if (!grid.isBoundaryFace(face))
        axisEquations(grid.faceDirection(face)).setFaceCoefficient(grid.faceCell(face, lowSide), value);
}

void StructuredSolutionMatrix::FixReferenceValues()
{
    const Variable& variable = *currentVariable;
    const Equations<float> equations = cellEquations();
    pinFloatingPressures();
    const bool fixesStagnantCells = project.settings().allowStagnantCells;
    if (fixesStagnantCells && (variable.isPressure() || variable.isVelocityComponent())) {
        // The list, and sp and su of its rows written.
        MemoryTraffic::count(MemoryTraffic::Pass::assembly, stagnantCells.size(), 3);
        equations.setSourcesOnCells(stagnantCells, fixedCoefficient, 0);
    }
    if (!variable.isVelocityComponent())
        return fixUnsolvedCells();

    // A stagnant cell keeps no balance of mass, so air must not enter it through its low face either.
    std::size_t below = 0;
    for (const int cell : stagnantCells)
        if (project.settings().allowStagnantCells && grid.isOpenSide(cell, variable.direction, lowSide)) {
            equations.fixRow(grid.neighbourOf(cell, variable.direction, lowSide));
            ++below;
        }
    if (fixesStagnantCells) {
        // The list and the cells' flags of open low sides, and sp and su of the rows below written.
        MemoryTraffic::count(MemoryTraffic::Pass::assembly, stagnantCells.size(), 1, sizeof(int) + 1);
        MemoryTraffic::count(MemoryTraffic::Pass::assembly, below, 2);
    }
    const BitSet& open = grid.openSides[sideIndex(variable.direction, highSide)];
    std::size_t fixed = 0;
    open.forEachRun(0, open.size(), [&](std::size_t begin, std::size_t end, bool set) {
        for (std::size_t cell = begin; cell < end && !set; ++cell)
            equations.fixRow(static_cast<int>(cell));
        fixed += set ? 0 : end - begin;
    });
    // Where cut cells are solved, a face left with no open area (a controller may close one and leave it flagged
    // open) carries nothing, and its row is held as a closed one's. A face that the cut cells closed below their least
    // open fraction stays closed, whatever fraction was measured for it.
    if (UsesHybridCells()) {
        const std::span<const float> fractions = grid.openAreaFractions[variable.direction];
        open.forEachSet([&](std::size_t cell) {
            if (!(fractions[cell] > leastOpenFraction)) {
                equations.fixRow(static_cast<int>(cell));
                ++fixed;
            }
        });
    }
    // The flags of the open high sides, and sp and su of the closed ones' rows written.
    MemoryTraffic::countFlags(MemoryTraffic::Pass::assembly, open.size());
    MemoryTraffic::count(MemoryTraffic::Pass::assembly, fixed, 2);
    const ParallelCntrl& parallel = project.GetParallelCntrl();
    std::size_t halo = 0;
    parallel.forEachHaloCell([&](int cell) {
        equations.fixRow(cell);
        ++halo;
    });
    // The halo cells' lists, and sp and su of their rows written.
    MemoryTraffic::count(MemoryTraffic::Pass::assembly, parallel.haloListEntries(), 1, sizeof(int));
    MemoryTraffic::count(MemoryTraffic::Pass::assembly, halo, 2);
}

float StructuredSolutionMatrix::ResidualNorm()
{
    return static_cast<float>(Mpi::sum(cellResidualScale(matrixData.ap)));
}

// ---- The velocities

std::span<float> StructuredSolutionMatrix::velocities(int axis) const
{
    return project.GetVariableCntrl().velocity[axis]->values;
}

void StructuredSolutionMatrix::InitFaceWorkFields()
{
    cellDerivatives = {};
    ZeroClosedFaceVelocities();
}

void StructuredSolutionMatrix::ZeroClosedFaceVelocities()
{
    for (int axis = 0; axis < 3 && solvesFlow(); ++axis) {
        const std::span<float> velocity = velocities(axis);
        for (int cell = 0; cell < std::ssize(velocity); ++cell)
            if (!grid.isOpenSide(cell, axis, highSide))
                velocity[cell] = 0;
    }
}

void StructuredSolutionMatrix::ApplyBoundaryValueCorrection(int face, int cell, float value,
                                                            std::span<const float> values, std::span<float> terms) const
{
    if (!solvesFlow() || grid.isBoundaryFace(face))
        return;
    const float inflow = static_cast<float>(grid.faceSign(face, cell)) * GetFaceCellsAndFlux(face).value;
    terms[cell] += inflow * (value - values[grid.neighbourAcrossFace(face, cell)]);
}

void StructuredSolutionMatrix::ReverseFlowDirection()
{
    SolutionMatrix::ReverseFlowDirection();
    for (std::vector<float>& fluxes : faceMassFluxes)
        for (float& flux : fluxes)
            flux = -flux;
}

void StructuredSolutionMatrix::AverageFaceValuesToCells(int axis, std::span<const float> values, std::span<const float>,
                                                        std::span<float> out) const
{
    if (values.empty())
        return;
    const int stride = grid.cellStride(axis);
    // Where cut cells are solved, a face left with no open area counts as closed, as its row is held.
    const BitSet *highOpen = &grid.openSides[sideIndex(axis, highSide)],
                 *lowOpen = &grid.openSides[sideIndex(axis, lowSide)];
    BitSet bareHigh, bareLow;
    if (UsesHybridCells()) {
        bareHigh = *highOpen;
        bareLow = *lowOpen;
        const std::span<const float> fractions = grid.openAreaFractions[axis];
        highOpen->forEachSet([&](std::size_t cell) { // an open side always has a cell behind it
            if (!(fractions[cell] > leastOpenFraction)) {
                bareHigh.reset(cell);
                bareLow.reset(cell + stride);
            }
        });
        highOpen = &bareHigh;
        lowOpen = &bareLow;
    }
    // Most cells are open on both sides, and those are taken a run at a time.
    BitSet bothOpen = *highOpen;
    bothOpen.keepWhereSetAhead(*lowOpen, 0);
    // The flags: the high sides copied, both sides to the copy, read and written, and the copy walked; then the face
    // values to the means.
    MemoryTraffic::countFlags(MemoryTraffic::Pass::vectors, 6 * bothOpen.size());
    MemoryTraffic::count(MemoryTraffic::Pass::vectors, std::min(bothOpen.size(), out.size()), 2);
    const float* const value = values.data();
    float* const mean = out.data();
    bothOpen.forEachRun(0, std::min(bothOpen.size(), out.size()), [&](std::size_t begin, std::size_t end, bool set) {
        const int first = static_cast<int>(begin), last = static_cast<int>(end);
        if (set) {
#pragma omp simd
            for (int cell = first; cell < last; ++cell)
                mean[cell] = 0.5f * (value[cell - stride] + value[cell]);
            return;
        }
        for (int cell = first; cell < last; ++cell) {
            const bool low = (*lowOpen)[cell], high = (*highOpen)[cell];
            const float sum = (low ? value[cell - stride] : 0) + (high ? value[cell] : 0);
            mean[cell] = low && high ? 0.5f * sum : sum;
        }
    });
    addBoundaryFieldVelocitiesToCells(axis, values, out);
}

void StructuredSolutionMatrix::InitFromOtherSolution(const Variable& source)
{
    if (!source.solutionMatrix || source.solutionMatrix->GetKind() != MatrixKind::Structured)
        ReportWrongGrid("A structured solution cannot be initialized from an unstructured solution");
    Variable& variable = *currentVariable;
    const int axis = variable.direction;
    if (variable.fieldSize() != grid.cellCount())
        variable.resize(grid.cellCount());
    for (int cell = 0; cell < grid.cellCount() && source.hasField(); ++cell) {
        if (grid.isDummyCell(cell) || (variable.isVelocityComponent() && !grid.isOpenSide(cell, axis, highSide)))
            continue;
        const Point point =
            variable.isVelocityComponent() ? grid.cellFaceCentre(cell, axis, highSide) : grid.cellCentre(cell);
        if (const auto value = source.solutionMatrix->ValueAtPoint(point, source))
            variable.setValue(cell, *value);
    }
}

// ---- Queries. A face on the edge of the domain has no values here.

float StructuredSolutionMatrix::GetFaceConductance(int face) const
{
    return grid.isBoundaryFace(face) ? 0 : faceConductances[faceSlot(grid, face)];
}

float StructuredSolutionMatrix::GetSuperficialVelocity(int face) const
{
    if (!grid.isFaceOpen(face))
        return 0;
    const int axis = grid.faceDirection(face), low = grid.faceCell(face, lowSide);
    return grid.openAreaFractions[axis][low] * velocities(axis)[low];
}

UpwindFace StructuredSolutionMatrix::GetFaceCellsAndFlux(int face) const
{
    // A face of the domain's low edge has no low cell, so no flux of its own is kept: it carries none, and its cell
    // counts as upwind, as where the flux is 0.
    const auto [low, high] = grid.faceCells(face);
    const float flux = low < 0 ? 0 : faceMassFluxes[grid.faceDirection(face)][low];
    return flux > 0 ? UpwindFace{low, high, flux} : UpwindFace{high, low, flux};
}

/// The wetted surfaces and the coils ask it on either grid. A structured cell keeps the velocity of its high face.
UpwindFace StructuredSolutionMatrix::GetFaceCellsAndVelocity(int face) const
{
    UpwindFace result = GetFaceCellsAndFlux(face);
    if (grid.isFaceOpen(face))
        result.value = velocities(grid.faceDirection(face))[grid.faceCell(face, lowSide)];
    return result;
}

float StructuredSolutionMatrix::GetMaxNeighbourFlux(int cell, std::span<const float> values) const
{
    float largest = 0;
    for (int axis = 0; axis < 3; ++axis)
        for (const int side : {lowSide, highSide})
            if (const float coefficient = GetCellFaceCoefficient(cell, axis, side); coefficient > 0)
                largest = std::max(largest,
                                   coefficient * std::abs(values[cell] - values[grid.neighbourOf(cell, axis, side)]));
    return largest;
}

std::vector<std::vector<int>> StructuredSolutionMatrix::CountCellFacesByAxis(std::span<const int> cells) const
{
    return std::vector(cells.empty() ? 0 : 3, std::vector<int>(cells.size(), 1));
}

} // namespace Ventrix
