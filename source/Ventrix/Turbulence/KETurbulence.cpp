// The transport equations of k and epsilon, and the viscosity that follows from them.

#include "Ventrix/Turbulence/KETurbulence.h"

#include "Foundation/Profiling/SolverProfiler.h"
#include "Ventrix/Attributes/Flow/VolumeResistance.h"
#include "Ventrix/ModelContext.h"
#include "Ventrix/Parallel/MemoryTraffic.h"
#include "Ventrix/Regions/HybridCellRegion.h"
#include "Ventrix/Regions/RegionCntrl.h"
#include "Ventrix/Variables/VariableCntrl.h"

namespace Ventrix {

namespace {

/// sum += share viscosity, cell by cell. Built for AVX as well as for the base processor, with the same values.
[[gnu::target_clones("avx", "default")]] void addShareOf(float* const sum, std::span<const float> viscosity,
                                                         float share)
{
    const float* const values = viscosity.data();
    const std::size_t count = viscosity.size();
    // The viscosities to the sums, read and written.
    MemoryTraffic::count(MemoryTraffic::Pass::assembly, count, 3);
#pragma omp simd
    for (std::size_t cell = 0; cell < count; ++cell)
        sum[cell] += share * values[cell];
}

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
    heldSinkWalls_.reset();
    for (Variable* variable : model().GetVariableCntrl().variables)
        if (variable->isTurbulenceVariable())
            forEachLaminarCell(model(), settings, [&](int cell) { variable->setValue(cell, variable->minimumBound); });
}

void KETurbulence::beforeWallFunctions(bool)
{
    heldSinkWalls_.reset();
}

// ---- Viscosity and diffusion

void KETurbulence::updateTurbulentViscosity(bool)
{
    setTurbulentViscosity([cMu = constants.cMu](const Fields& f, int cell) {
        return cMu * f.density[cell] * f.k[cell] * f.k[cell] / (f.epsilon[cell] + tiny);
    });
}

float KETurbulence::turbulentDiffusionShare(const Variable& variable) const
{
    return 1 / (variable.name == VariableNames::kineticEnergy ? constants.sigmaK
                : variable.name == VariableNames::dissipation ? constants.sigmaEpsilon
                                                              : diffusionDivisor(variable));
}

void KETurbulence::addTurbulentDiffusion()
{
    addShareOf(matrix().cellWork.data(), turbulentViscosity.values,
               turbulentDiffusionShare(*matrix().currentVariable));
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
    // Volumes, epsilon and densities to the sink.
    MemoryTraffic::count(MemoryTraffic::Pass::assembly, count, 4);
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
    heldSinkWalls_ = walls;

    constexpr float implicitDissipation = 1.92f, implicitProduction = 0.5f;
    const ComputationalGrid& grid = matrix().GetGrid();
    // The sink, k, the generation (and its buoyant part) to sp and su, both read and written.
    MemoryTraffic::count(MemoryTraffic::Pass::assembly, static_cast<std::size_t>(grid.cellCount()),
                         fields().buoyancy.empty() ? 7 : 8);
    matrix().VisitEquation([&, f = fields()](auto equation) {
        const auto addSources = [&](auto productionAt) {
            grid.forEachFlowCellRun([&](int first, int end) {
#pragma omp simd
                for (int cell = first; cell < end; ++cell) {
                    const float production = productionAt(cell);
                    equation.addSources(
                        cell, (implicitDissipation * f.sink[cell] + implicitProduction * production) / f.k[cell],
                        production - f.sink[cell]);
                }
            });
        };
        if (f.buoyancy.empty())
            addSources([&](int cell) { return f.shear[cell]; });
        else
            addSources([&](int cell) { return std::max(0.0f, f.shear[cell] + f.buoyancy[cell]); });
    });
}

void KETurbulence::addDissipationSources()
{
    // The test for buoyancy stands outside the loop, so that the loop takes several cells at a time.
    const auto addWith = [&](auto unstableBuoyancy) {
        addDissipationTerms(Walls::ByWallFunctions,
                            [c = constants, c3 = settings.c3, unstableBuoyancy](const Fields& f, int cell) {
                                const float rate = f.epsilon[cell] / f.k[cell];
                                return DissipationSource{c.c1 * (f.shear[cell] + c3 * unstableBuoyancy(f, cell)) * rate,
                                                         c.c2 * f.sink[cell] * rate};
                            });
    };
    if (fields().buoyancy.empty())
        addWith([](const Fields&, int) { return 0.0f; });
    else
        addWith([](const Fields& f, int cell) { return std::max(f.buoyancy[cell], 0.0f); });
}

void KETurbulence::pinLaminarCells(const Variable& variable) const
{
    matrix().VisitEquation([&](auto equation) {
        forEachLaminarCell(model(), settings,
                           [&](int cell) { equation.setFixedValue(cell, fixedCoefficient, variable.minimumBound); });
    });
}

} // namespace Ventrix
