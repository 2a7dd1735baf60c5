#include "Ventrix/Matrix/SolutionMatrix.h"

#include "Ventrix/Attributes/Materials/Material.h"
#include "Ventrix/Grid/ComputationalGrid.h"
#include "Ventrix/Grid/MultiLevelGrid.h"
#include "Ventrix/LinearSolvers/LinearSolver.h"
#include "Ventrix/LinearSolvers/VectorTypes.h"
#include "Ventrix/Matrix/CFDDivergenceError.h"
#include "Ventrix/Matrix/FaceEquationInfo.h"
#include "Ventrix/Matrix/ResistorNetworks.h"
#include "Ventrix/Matrix/TransportRules.h"
#include "Ventrix/ModelContext.h"
#include "Ventrix/Parallel/MemoryTraffic.h"
#include "Ventrix/Parallel/ParallelCntrl.h"
#include "Ventrix/Regions/BoundaryFields.h"
#include "Ventrix/Regions/RegionCntrl.h"
#include "Ventrix/Regions/SolutionRegionCntrl.h"
#include "Ventrix/Turbulence/Turbulence.h"
#include "Ventrix/Variables/Pressure.h"
#include "Ventrix/Variables/Temperature.h"
#include "Ventrix/Variables/VariableCntrl.h"
#include "Ventrix/Variables/VelocityComponent.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>

namespace Ventrix {

namespace {

[[noreturn]] void refuseOnMultiLevelGrid()
{
    throw std::runtime_error("Not available for MLU grid!\n");
}

// The residual scale sums its terms in four lanes, lane l taking the cells l, l + 4, l + 8, ... of the whole groups of
// four in ascending order, then the cells left over in lane 0, and last the lanes in order. The order is thus that of
// the code and not of the processor's vectors, and the sum is built for AVX as well as for the base processor
// (target_clones) with the same result.
using vectors::Eight;
using vectors::EightDoubles;
using vectors::Four;
using vectors::FourDoubles;

/// The central coefficients, the false time step's own part of them (if any), the values and the sources.
struct ScaleArrays {
    const float *central, *own, *value, *source;
};

// The helpers take and give their vectors by reference, which the base processor's calling convention passes alike
// for either width.
/// |(ap - own) x| + |su| of the cells from `cell` on, as many as V holds; 0 in a fixed row.
template <class V, bool withOwn>
[[gnu::always_inline]] inline void residualScaleTerms(const ScaleArrays& arrays, std::size_t cell, V& terms)
{
    V central, own{}, value, source;
    std::memcpy(&central, arrays.central + cell, sizeof central);
    if constexpr (withOwn)
        std::memcpy(&own, arrays.own + cell, sizeof own);
    std::memcpy(&value, arrays.value + cell, sizeof value);
    std::memcpy(&source, arrays.source + cell, sizeof source);
    V product = (central - own) * value;
    vectors::clearSign(product);
    vectors::clearSign(source);
    const V term = product + source;
    terms = central >= fixedCoefficient ? V{} : term;
}

template <bool withOwn>
[[gnu::always_inline]] inline float residualScaleTerm(const ScaleArrays& arrays, std::size_t cell)
{
    const float central = arrays.central[cell], own = withOwn ? arrays.own[cell] : 0.0f;
    const float term = std::abs((central - own) * arrays.value[cell]) + std::abs(arrays.source[cell]);
    return isFixedCoefficient(central) ? 0.0f : term;
}

template <bool withOwn>
[[gnu::target_clones("avx", "default")]] double residualScaleSum(std::size_t count, const ScaleArrays& arrays)
{
    FourDoubles lanes{};
    std::size_t cell = 0;
    // Eight cells at a time: the first four are added to the lanes before the next four, as four at a time.
    Eight eight;
    for (; cell + 8 <= count; cell += 8) {
        residualScaleTerms<Eight, withOwn>(arrays, cell, eight);
        const EightDoubles wide = __builtin_convertvector(eight, EightDoubles);
        lanes += __builtin_shufflevector(wide, wide, 0, 1, 2, 3);
        lanes += __builtin_shufflevector(wide, wide, 4, 5, 6, 7);
    }
    if (cell + 4 <= count) {
        Four four;
        residualScaleTerms<Four, withOwn>(arrays, cell, four);
        lanes += __builtin_convertvector(four, FourDoubles);
        cell += 4;
    }
    for (; cell < count; ++cell)
        lanes[0] += static_cast<double>(residualScaleTerm<withOwn>(arrays, cell));
    return 0.0 + lanes[0] + lanes[1] + lanes[2] + lanes[3];
}

} // namespace

SolutionMatrix::SolutionMatrix(MatrixKind kind, ModelContext& project, ComputationalGrid& grid)
    : matrixKind(kind), project(project), computationalGrid(grid), linearSolvers(createLinearSolvers())
{
}

SolutionMatrix::~SolutionMatrix() = default;

LinearSolver& SolutionMatrix::AddLinearSolver(std::unique_ptr<LinearSolver> solver)
{
    return *linearSolvers.emplace_back(std::move(solver));
}

// ---- The current equation

void SolutionMatrix::BeginEquation(Variable& variable)
{
    currentVariable = &variable;
    ResetEquation();
    if (!HasLinearSystem() && variable.hasDoubleValues())
        throw std::runtime_error("The variable " + variable.name +
                                 " is kept in double precision, which needs the mixed-precision solver!\n");
}

bool SolutionMatrix::FalseTimeStepCoversCells(const Variable& variable) const
{
    return !variable.isVelocityComponent();
}

void SolutionMatrix::beginWithFalseTimeStep(Variable& variable, const std::function<void()>& begin)
{
    struct Reset {
        bool& writes;
        ~Reset() { writes = false; }
    } const reset{falseTimeStepWritesWorkspace};
    falseTimeStepWritesWorkspace = FalseTimeStepCoversCells(variable) && !HasLinearSystem();
    begin();
    if (falseTimeStepWritesWorkspace)
        throw std::logic_error("The false time step left the work arrays unwritten.");
}

void SolutionMatrix::BeginEquationWithFalseTimeStep(Variable& variable)
{
    beginWithFalseTimeStep(variable, [&] {
        BeginEquationBeforeDiffusion(variable);
        AddFalseTimeStepTerm();
    });
}

void SolutionMatrix::BeginMomentumEquationWithFalseTimeStep(Variable& component)
{
    beginWithFalseTimeStep(component, [&] {
        BeginEquation(component);
        ClearFaceWorkFieldsAndAddFalseTimeStepTerm();
    });
}

void SolutionMatrix::ClearWorkspace()
{
    if (!falseTimeStepWritesWorkspace)
        workspace.zero();
    heatCapacityRatiosValid = false;
}

void SolutionMatrix::ResetEquation()
{
    ResetCoefficients();
    ClearWorkspace();
}

void SolutionMatrix::AddFaceForces()
{
    AddFacePressureForces();
    StoreFaceEquationValues(FaceEquationStage::Pressure);
    AddFaceBuoyancyForces();
    StoreFaceEquationValues(FaceEquationStage::Gravity);
}

void SolutionMatrix::AddTurbulenceModelSources()
{
    if (Turbulence* model = project.GetTurbulenceModel())
        model->addSourceTerms();
}

void SolutionMatrix::AddAllDiffusionTerms()
{
    for (int axis = 0; axis < 3; ++axis)
        AddDiffusionTerms(axis);
}

void SolutionMatrix::pinFloatingPressures()
{
    if (!currentVariable->isPressure())
        return;
    const SolutionRegionCntrl& control = project.GetSolutionRegionCntrl();
    const EquationRef equation = CurrentEquation();

    // Air that no flow boundary reaches has its pressure held at zero in one cell, but not here: a cell whose
    // correction is held keeps no balance of mass, and takes whatever the linear solver leaves of the others' sum as a
    // source that streams through the whole space. The space's equation keeps every cell, and the level is set after
    // the solve (`SolutionRegionCntrl::restoreHeldPressures`).

    // Where all boundaries are fixed flows, one outflow face damps the correction as an opening would.
    constexpr double openingCoefficient = 1000; // kg/(m² s Pa)
    if (HasLinearSystem() && control.correctFlowOnlyRegionBoundaries && !control.applyFixPressureForOutflowBoundaries)
        for (const auto& region : control.solutionRegions)
            if (const auto& boundary = region->fixValueBoundary; !boundary.cells.empty() && boundary.cells[0] >= 0)
                equation.addSp(boundary.cells[0], openingCoefficient * boundary.values[0]);
}

void SolutionMatrix::fixUnsolvedCells()
{
    const ComputationalGrid& grid = computationalGrid;
    const bool solvedInSolids = currentVariable->isTemperature();
    const bool solvedInHybridCells = UsesHybridCells(); // air that passed a held temperature would lose its heat
    const ParallelCntrl& parallel = project.GetParallelCntrl();
    VisitEquation([&](auto equations) {
        std::size_t fixed = 0;
        const auto fix = [&](std::size_t cell) {
            if (!solvedInHybridCells || !grid.isHybridCell(static_cast<int>(cell))) {
                equations.fixRow(static_cast<int>(cell));
                ++fixed;
            }
        };
        grid.dummyCells().forEachSet(fix);
        if (!solvedInSolids)
            grid.solidCells().forEachSet(fix);
        parallel.forEachHaloCell([&](int cell) {
            equations.fixRow(cell);
            ++fixed;
        });
        // The flags of the dummy cells (and of the solid ones), the halo cells' lists, and sp and su of the rows
        // fixed written.
        MemoryTraffic::countFlags(MemoryTraffic::Pass::assembly, grid.dummyCells().size());
        if (!solvedInSolids)
            MemoryTraffic::countFlags(MemoryTraffic::Pass::assembly, grid.solidCells().size());
        MemoryTraffic::count(MemoryTraffic::Pass::assembly, parallel.haloListEntries(), 1, sizeof(int));
        MemoryTraffic::count(MemoryTraffic::Pass::assembly, fixed, 2);
    });
}

double SolutionMatrix::cellResidualScale(std::span<const float> centralCoefficients) const
{
    const std::span<const float> values = std::as_const(*currentVariable).floatValues();
    const ScaleArrays arrays{centralCoefficients.data(), falseTimeStepCoefficients.data(), values.data(),
                             workspace.sourceField.data()};
    // The central coefficients, the false time step's own part of them, the values and the sources, to the sum.
    MemoryTraffic::count(MemoryTraffic::Pass::residual, values.size(), falseTimeStepCoefficients.empty() ? 3 : 4);
    return falseTimeStepCoefficients.empty() ? residualScaleSum<false>(values.size(), arrays)
                                             : residualScaleSum<true>(values.size(), arrays);
}

void SolutionMatrix::ExchangeHaloValues(std::span<float> values) const
{
    project.GetParallelCntrl().exchangeCellField(values);
}

void SolutionMatrix::ExchangeHaloValues(std::span<double> values) const
{
    project.GetParallelCntrl().exchangeCellField(values);
}

void SolutionMatrix::AdjustClusterPressureLevels()
{
    SolutionRegionCntrl& control = project.GetSolutionRegionCntrl();
    control.correctFloatingPressure();
    if (project.settings().allowStagnantCells)
        control.restoreHeldPressures();
}

void SolutionMatrix::ReverseFlowDirection()
{
    if (!solvesFlow())
        return;
    for (VelocityComponent* component : project.GetVariableCntrl().velocity)
        for (std::vector<float>* field : {&component->values, &component->otherValues})
            for (float& value : *field)
                value = -value;
}

void SolutionMatrix::ReportWrongGrid(const std::string& message) const
{
    constexpr std::int32_t wrongGrid = 2;
    project.AddModelError({.kind = wrongGrid, .message = message});
    project.runState().runTimeErrorMessage = message;
    throw WrongGridError(message);
}

// ---- Analyses

void SolutionMatrix::AddAisleRowFluxSources(AisleRack&)
{
    refuseOnMultiLevelGrid();
}

void SolutionMatrix::ComputeAisleRowMean(std::span<const float>, const Aisle&, AisleRack&) const
{
    refuseOnMultiLevelGrid();
}

void SolutionMatrix::SetAisleSupplySources(const Aisle&)
{
    refuseOnMultiLevelGrid();
}

void SolutionMatrix::ComputeAisleRowIndices(std::span<const float>, Aisle&) const
{
    refuseOnMultiLevelGrid();
}

void SolutionMatrix::UpdateExergyFlowBalance(const DeadState&, std::span<float>) const
{
    refuseOnMultiLevelGrid();
}

// ---- Queries

int SolutionMatrix::GetCellCount() const
{
    return computationalGrid.cellCount();
}

bool SolutionMatrix::isViewOnly() const
{
    return project.runState().mode == RunMode::ViewOnly;
}

bool SolutionMatrix::solvesFlow() const
{
    return project.GetVariableCntrl().velocity[0] != nullptr;
}

bool SolutionMatrix::hasBoundaryFields() const
{
    return !project.GetBoundaryFields().empty();
}

const Variable& SolutionMatrix::drivingPressure() const
{
    const Variable* pressure = project.GetVariableCntrl().pressure();
    if (!pressure)
        throw std::runtime_error("A model that solves for velocities needs the variable Pressure!\n");
    return *pressure;
}

const Variable* SolutionMatrix::temperatureVariable() const
{
    return project.GetVariableCntrl().temperature();
}

bool SolutionMatrix::IsDummyCell(int cell) const
{
    return computationalGrid.isDummyCell(cell);
}

bool SolutionMatrix::IsHaloCell(int cell) const
{
    return computationalGrid.isHaloCell(cell);
}

bool SolutionMatrix::IsFlowCell(int cell) const
{
    return computationalGrid.isFlowCell(cell);
}

bool SolutionMatrix::IsSolarTransparentCell(int cell) const
{
    const Material* material = cellMaterials.empty() ? nullptr : cellMaterials[cell];
    return material && (!material->isSolid() || material->transparentToSolarRadiation);
}

bool SolutionMatrix::HasNetworkRegions() const
{
    const RegionCntrl& regions = project.GetRegionCntrl();
    return !regions.genericResistorRegions.empty();
}

void SolutionMatrix::InitNetworkRegions(const ThermalResistorNetworkCntrl& control)
{
    networks = HasNetworkRegions() ? std::make_unique<ResistorNetworks>(*this, control) : nullptr;
}

ResistorNetworks* SolutionMatrix::GetLinkedNetworks() const
{
    return networks && networks->isLinkedToSolver() && currentVariable->isTemperature() ? networks.get() : nullptr;
}

bool SolutionMatrix::UsesRegionSolvers() const
{
    return project.GetSolutionRegionCntrl().useRegionSolvers;
}

int SolutionMatrix::FindReferenceCell() const
{
    for (const FaceRegion* region : project.GetRegionCntrl().fixedFlowFaceRegions)
        for (const int cell : region->cells)
            if (computationalGrid.isOwnedFlowCell(cell))
                return cell;
    for (int cell = 0; cell < GetCellCount(); ++cell)
        if (computationalGrid.isOwnedFlowCell(cell))
            return cell;
    return -1;
}

std::optional<float> SolutionMatrix::ValueAtPoint(const Point& point, const Variable& variable) const
{
    if (matrixKind == MatrixKind::Structured)
        return computationalGrid.interpolateAt(point, variable.isVelocityComponent() ? variable.direction : -1,
                                               variable.floatValues());
    // A multi-level cell keeps a velocity on each side, its high face's as its own value: between them lies the
    // velocity at the point, where the high face's alone took a zoom-in's sides from the cells' far faces, and a box on
    // the grid lines of such a source came 9 % of the rise and 12 % of the largest speed off it. The SS method keeps the
    // velocity at the centre alone.
    if (const auto* component = dynamic_cast<const VelocityComponent*>(&variable);
        component && !project.settings().useSSMethod && !component->values.empty() &&
        component->otherValues.size() == component->values.size())
        if (const auto* levels = dynamic_cast<const MultiLevelGrid*>(&computationalGrid))
            return levels->interpolateAtFaceSide(point, component->direction, component->values,
                                                 component->otherValues);
    const int cell = computationalGrid.findCell(point, {.includeDummy = true});
    return cell < 0 ? std::nullopt : std::optional(static_cast<float>(variable.value(cell)));
}

std::span<const float> SolutionMatrix::GetVariableControlValues() const
{
    return project.GetVariableCntrl().velocityMagnitude.values;
}

std::span<const float> SolutionMatrix::GetVariableControlVectorValues(int axis) const
{
    return project.GetVariableCntrl().cellVelocity[axis].values;
}

std::span<const float> SolutionMatrix::GetVelocityComponentValues(int axis) const
{
    const Variable* component = axis >= 0 && axis < 3 ? project.GetVariableCntrl().velocity[axis] : nullptr;
    return component ? std::span<const float>(component->values) : std::span<const float>();
}

// ---- Conduction across one face

float SolutionMatrix::GetFaceConductiveFlux(int face, int first, int second, std::span<const float> values) const
{
    // A variable that keeps its values in its field (the mixed-precision solver's) has none in its array.
    const auto held = static_cast<int>(values.size());
    if (first < 0 || second < 0 || first >= held || second >= held)
        throw std::out_of_range("The values of the cells of face " + std::to_string(face) +
                                " are missing: read the variable through its values, not its array");
    return ReferenceSpecificHeat() * GetFaceConductance(face) * (values[first] - values[second]);
}

float SolutionMatrix::GetInterfaceTemperature(const InterfaceFace& where, const Variable& temperature) const
{
    return GetInterfaceTemperatureWithResistance(0, where, temperature);
}

float SolutionMatrix::GetInterfaceTemperatureWithResistance(float resistance, const InterfaceFace& where,
                                                            const Variable& temperature) const
{
    const int axis = computationalGrid.faceDirection(where.face);
    const auto solid = static_cast<float>(temperature.value(where.solidCell));
    const auto fluid = static_cast<float>(temperature.value(where.fluidCell));
    const float solidConductivity = cellMaterials[where.solidCell]->thermalConductivity().component(axis, axis, solid);
    // The half cell's own resistance, half its width over its conductivity. The form that takes the whole width
    // twice is four times that and would put the surface far nearer the fluid than the series resistances do.
    const float halfCell =
        0.5f * computationalGrid.cellWidth(axis, where.solidCell) * ReferenceSpecificHeat() / solidConductivity;
    // The temperature falls in proportion to the share of the face's whole resistance that lies behind the point.
    const float share = (halfCell + resistance) * GetFaceConductance(where.face) / where.area;
    return solid + share * (fluid - solid);
}

void SolutionMatrix::ApplyRegionsToMatrix(bool skipInternalParts)
{
    project.GetRegionCntrl().applyToMatrix(*this, skipInternalParts);
}

} // namespace Ventrix
