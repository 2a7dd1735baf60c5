// The transport equations of k and epsilon, and the viscosity that follows from them.

#include "Ventrix/Turbulence/KETurbulence.h"

#include "Foundation/Profiling/SolverProfiler.h"
#include "Ventrix/Attributes/Flow/VolumeResistance.h"
#include "Ventrix/ModelContext.h"
#include "Ventrix/Regions/HybridCellRegion.h"
#include "Ventrix/Regions/RegionCntrl.h"
#include "Ventrix/Variables/VariableCntrl.h"

#include <bit>
#include <cstdint>
#include <type_traits>

namespace Ventrix {
namespace {

/// The sources divide by k and by epsilon.
constexpr float leastTurbulence = 1e-15f;

Variable& requireVariable(ModelContext& model, std::string_view name)
{
    Variable* variable = model.GetVariableCntrl().findVariable(name);
    if (!variable || variable->hasDoubleValues())
        throw std::runtime_error("The k-epsilon model needs the variable " + std::string(name) +
                                 " in single precision!\n");
    return *variable;
}

/// Visits the flow cells of the resistances in which the settings allow no turbulence.
template <class Visit>
void forEachLaminarCell(ModelContext& model, const KESettings& settings, Visit visit)
{
    const ComputationalGrid& grid = *model.GetComputationalGridPtr();
    const auto visitFlowCell = [&](int cell) {
        if (cell >= 0 && grid.isFlowCell(cell))
            visit(cell);
    };
    if (settings.volumeResistanceLaminar)
        for (const VolumeRegion* region : model.GetRegionCntrl().resistanceVolumeRegions)
            if (const auto* resistance = region->attribute<VolumeResistance>();
                resistance && resistance->setFlowToLaminar)
                std::ranges::for_each(region->cells, visitFlowCell);
    if (settings.faceResistanceLaminar)
        for (const FaceRegion* region : model.GetRegionCntrl().faceResistanceRegions)
            for (int i = 0; i < region->size(); ++i) {
                visitFlowCell(region->cells[i]);
                visitFlowCell(grid.neighbourAcrossFace(region->faces[i], region->cells[i]));
            }
}

/// `taken` where `mask` has all its bits set and `kept` where it is 0, chosen by their bits so that a loop need not
/// branch.
template <class T, class Mask>
T takeAt(Mask mask, T taken, T kept)
{
    using Bits = std::conditional_t<sizeof(T) == sizeof(std::uint32_t), std::uint32_t, std::uint64_t>;
    const auto all = static_cast<Bits>(static_cast<std::make_signed_t<Bits>>(mask));
    return std::bit_cast<T>((std::bit_cast<Bits>(taken) & all) | (std::bit_cast<Bits>(kept) & ~all));
}

/// std::max(value, 0.0f), and std::max(0.0f, value), in the same way.
float atLeastZero(float value)
{
    return takeAt(value < 0.0f ? -1 : 0, 0.0f, value);
}
float zeroOrAbove(float value)
{
    return takeAt(0.0f < value ? -1 : 0, value, 0.0f);
}

} // namespace

KETurbulence::KETurbulence(std::string name, const KEConstants& modelConstants)
    : Turbulence(std::move(name)), constants(modelConstants)
{
}

Variable& KETurbulence::kineticEnergy() const
{
    return requireVariable(model(), VariableNames::kineticEnergy);
}

Variable& KETurbulence::dissipation() const
{
    return requireVariable(model(), VariableNames::dissipation);
}

KETurbulence::Fields KETurbulence::fields() const
{
    return {.k = kineticEnergy().floatValues(),
            .epsilon = dissipation().floatValues(),
            .density = matrix().densities(),
            .volume = matrix().GetGrid().cellVolumes(),
            .viscosity = turbulentViscosity.values,
            .shear = turbulenceGeneration.values,
            .buoyancy = settings.generationByBuoyancy ? buoyancyGeneration.values : std::span<const float>(),
            .sink = dissipationSink_};
}

// ---- Set-up

void KETurbulence::excludeFromConvergenceCheck()
{
    for (Variable* variable : model().GetVariableCntrl().variables)
        if (variable->isTurbulenceVariable())
            variable->setCheckConvergence(false);
}

void KETurbulence::allocateFields()
{
    Turbulence::allocateFields();
    const int cellCount = model().GetComputationalGridPtr()->cellCount();
    for (Variable* field : {&turbulentViscosity, &turbulenceGeneration, &yPlus, &buoyancyGeneration})
        if (field->fieldSize() != cellCount && (field != &buoyancyGeneration || settings.generationByBuoyancy))
            field->resize(cellCount);

    if (model().runState().mode == RunMode::ViewOnly)
        return;
    for (Variable* variable : model().GetVariableCntrl().variables)
        if (variable->isTurbulenceVariable()) {
            variable->minimumBound = std::max(variable->minimumBound, leastTurbulence);
            for (float& value : variable->floatValues())
                value = std::max(value, leastTurbulence);
        }
}

void KETurbulence::applyLaminarRegions()
{
    for (Variable* variable : model().GetVariableCntrl().variables)
        if (variable->isTurbulenceVariable())
            forEachLaminarCell(model(), settings, [&](int cell) { variable->setValue(cell, variable->minimumBound); });
}

// ---- Viscosity and diffusion

/// What setTurbulentViscosity() does with cMu rho k² / epsilon, with every cell worked out and only the flow cells
/// changed, so that the loop takes several cells at a time.
void KETurbulence::updateTurbulentViscosity(bool)
{
    const std::int8_t* const flow = flowCellFlags().data();
    const Fields f = fields();
    const float *const k = f.k.data(), *const epsilon = f.epsilon.data(), *const density = f.density.data();
    float* const viscosity = turbulentViscosity.values.data();
    const float cMu = constants.cMu, leastEpsilon = dissipation().minimumBound, bound = settings.viscosityUpperBound;
    const int count = matrix().GetGrid().cellCount();
#pragma omp simd
    for (int cell = 0; cell < count; ++cell) {
        const float computed =
            std::max(std::min(bound, cMu * density[cell] * k[cell] * k[cell] / (epsilon[cell] + tiny)), leastViscosity);
        const float value = epsilon[cell] > leastEpsilon ? computed : leastViscosity;
        viscosity[cell] = takeAt(flow[cell], value, viscosity[cell]);
    }
}

void KETurbulence::addTurbulentDiffusion()
{
    const Variable& variable = *matrix().currentVariable;
    const float share = 1 / (variable.name == VariableNames::kineticEnergy ? constants.sigmaK
                             : variable.name == VariableNames::dissipation ? constants.sigmaEpsilon
                                                                           : diffusionDivisor(variable));
    float* const diffusion = matrix().cellWork.data();
    const float* const viscosity = turbulentViscosity.values.data();
    const std::size_t count = turbulentViscosity.values.size();
#pragma omp simd
    for (std::size_t cell = 0; cell < count; ++cell)
        diffusion[cell] += share * viscosity[cell];
    weightHeatDiffusion();
}

// ---- Sources

void KETurbulence::addSourceTerms()
{
    const Variable& variable = *matrix().currentVariable;
    if (!variable.isTurbulenceVariable() || !model().GetVariableCntrl().velocity[0])
        return;
    variable.name == VariableNames::kineticEnergy ? addKineticEnergySources() : addDissipationSources();
    pinLaminarCells(variable);
}

void KETurbulence::calculateGeneration()
{
    const ProfilerTimer timer = model().GetProfiler().startTimer();
    matrix().AddTurbulenceGenerationTerms(*this);
    timer.addToPhase(ProfilerPhase::TurbulenceGeneration);
}

void KETurbulence::updateDissipationSink(Walls walls)
{
    const Fields f = fields();
    dissipationSink_.resize(f.volume.size());
    float* const sink = dissipationSink_.data();
    const std::size_t count = f.volume.size();
#pragma omp simd
    for (std::size_t cell = 0; cell < count; ++cell)
        sink[cell] = f.volume[cell] * f.epsilon[cell] * f.density[cell];
    if (walls == Walls::ByWallFunctions)
        replaceAtWalls(dissipationSink_, &FaceRegion::wallDissipation, &HybridCellRegion::wallDissipation);
}

void KETurbulence::addKineticEnergyTerms(Walls walls)
{
    calculateGeneration();
    if (walls == Walls::ByWallFunctions)
        replaceAtWalls(turbulenceGeneration.values, &FaceRegion::wallGeneration, &HybridCellRegion::wallGeneration);
    // The velocity jumps at a flow boundary or a resistance are not shear.
    for (const Region* region : model().GetRegionCntrl().turbulenceBoundaryRegions)
        region->MarkItemsInGrid(turbulenceGeneration.values);
    updateDissipationSink(walls);

    constexpr float implicitDissipation = 1.92f, implicitProduction = 0.5f;
    const std::int8_t* const flow = flowCellFlags().data();
    const int count = matrix().GetGrid().cellCount();
    matrix().VisitEquation([&, f = fields()]<class T>(const Equations<T>& equation) {
        T *const sp = equation.sp.data(), *const su = equation.su.data();
        const float *const k = f.k.data(), *const shear = f.shear.data(), *const sink = f.sink.data();
        // Every cell is worked out, so that the loop takes several at a time; only the flow cells take the sources.
        const auto addWith = [&](const auto& productionAt) {
#pragma omp simd
            for (int cell = 0; cell < count; ++cell) {
                const float production = productionAt(cell);
                const T diagonal = (implicitDissipation * sink[cell] + implicitProduction * production) / k[cell];
                const T source = production - sink[cell];
                sp[cell] = takeAt(flow[cell], sp[cell] + diagonal, sp[cell]);
                su[cell] = takeAt(flow[cell], su[cell] + source, su[cell]);
            }
        };
        if (f.buoyancy.empty())
            addWith([&](int cell) { return shear[cell]; });
        else
            addWith([&, buoyancy = f.buoyancy.data()](int cell) { return zeroOrAbove(shear[cell] + buoyancy[cell]); });
    });
}

/// The sources of addDissipationTerms() for the standard model, in a loop that takes several cells at a time: every
/// cell is worked out, and only the flow cells take them.
void KETurbulence::addDissipationSources()
{
    updateDissipationSink(Walls::ByWallFunctions);
    const std::int8_t* const flow = flowCellFlags().data();
    const int count = matrix().GetGrid().cellCount();
    const KEConstants c = constants;
    const float c3 = settings.c3;
    matrix().VisitEquation([&, f = fields()]<class T>(const Equations<T>& equation) {
        T *const sp = equation.sp.data(), *const su = equation.su.data();
        const float *const k = f.k.data(), *const epsilon = f.epsilon.data(), *const shear = f.shear.data(),
                    *const sink = f.sink.data();
        const auto addWith = [&](const auto& unstableBuoyancy) {
#pragma omp simd
            for (int cell = 0; cell < count; ++cell) {
                const float rate = epsilon[cell] / k[cell];
                const float production = c.c1 * (shear[cell] + c3 * unstableBuoyancy(cell)) * rate;
                const float destruction = c.c2 * sink[cell] * rate;
                const T diagonal = implicitDestruction * atLeastZero(destruction) / epsilon[cell];
                const T source = production - destruction;
                sp[cell] = takeAt(flow[cell], sp[cell] + diagonal, sp[cell]);
                su[cell] = takeAt(flow[cell], su[cell] + source, su[cell]);
            }
        };
        if (f.buoyancy.empty())
            addWith([](int) { return 0.0f; });
        else
            addWith([buoyancy = f.buoyancy.data()](int cell) { return atLeastZero(buoyancy[cell]); });
    });
    fixWallDissipation();
}

std::span<const std::int8_t> KETurbulence::flowCellFlags()
{
    const ComputationalGrid& grid = matrix().GetGrid();
    flowCells_.assign(grid.cellCount(), -1);
    for (const BitSet* others : {&grid.solidCells(), &grid.dummyCells()})
        others->forEachSet([&](std::size_t cell) {
            if (cell < flowCells_.size())
                flowCells_[cell] = 0;
        });
    return flowCells_;
}

void KETurbulence::pinLaminarCells(const Variable& variable) const
{
    matrix().VisitEquation([&](auto equation) {
        forEachLaminarCell(model(), settings,
                           [&](int cell) { equation.setFixedValue(cell, fixedCoefficient, variable.minimumBound); });
    });
}

} // namespace Ventrix
