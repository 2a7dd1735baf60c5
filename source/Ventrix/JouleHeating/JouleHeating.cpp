#include "Ventrix/JouleHeating/JouleHeating.h"

#include "Foundation/Streams/FileStreams.h"
#include "Ventrix/Attributes/AttributeLists.h"
#include "Ventrix/Attributes/Controls/CurveControl.h"
#include "Ventrix/Attributes/Materials/Conductors.h"
#include "Ventrix/Attributes/Materials/ElectricalResistance.h"
#include "Ventrix/Grid/ComputationalGrid.h"
#include "Ventrix/LinearSolvers/LinearSolverNames.h"
#include "Ventrix/Matrix/SolutionMatrix.h"
#include "Ventrix/ModelContext.h"
#include "Ventrix/Parallel/Mpi.h"
#include "Ventrix/Regions/RegionCntrl.h"
#include "Ventrix/Store/ProjectStore.h"

#include <algorithm>

namespace Ventrix {
namespace {

ElectricConditions presentConditions(const RegionCntrl& regions)
{
    ElectricConditions conditions;
    for (const FaceRegion* terminal : regions.electricalFaceRegions) {
        const ElectricalAttribute& attribute = *terminal->attribute<ElectricalAttribute>();
        conditions.terminals.push_back({attribute.dataType, attribute.currentValue(), 0});
    }
    for (const FaceRegion* contact : regions.electricalResistanceFaceRegions)
        conditions.contactResistances.push_back(contact->attribute<ElectricalResistance>()->value);
    return conditions;
}

} // namespace

JouleHeating::JouleHeating(ModelContext& model, const JouleHeatingSettings& settings, const GPUSolverSettings& gpu)
    : VariableStore("Joule Heating", {"jouleheatingfields"}), model_(model), settings_(settings), gpu_(gpu)
{
    regions_.name = "jouleheating";
    regions_.project = &model;
    variables = {&current, &potential, &heat};
    for (Variable* field : variables)
        field->resize(model.GetComputationalGridPtr()->cellCount());
}

JouleHeating::~JouleHeating() = default;

bool JouleHeating::storesStepFields() const
{
    const auto varies = [&](const ElectricalAttribute* attribute) {
        return model_.find<CurveControl>(attribute->transientCurve) != nullptr;
    };
    const auto followsTemperature = [](const Material* material) {
        return material->electricalConductivity.hasCurve();
    };
    return std::ranges::any_of(model_.attributes().all<ElectricalAttribute>(), varies) ||
           std::ranges::any_of(model_.attributes().all<Material>(), followsTemperature);
}

void JouleHeating::readAllFields(const ProjectStore& store, int step, const NameSet* names)
{
    const int stored = step >= 0 && stepFileExists(store, step) ? step : steadyStep;
    if (stepFileExists(store, stored))
        readFields(store, stored, names, true);
}

bool JouleHeating::hasTerminals() const
{
    return settings_.solveForElectricPotential && !model_.GetRegionCntrl().electricalFaceRegions.empty();
}

double JouleHeating::cellConductivity(int cell, const Variable* temperature) const
{
    const Material* material = model_.GetSolutionMatrix()->GetCellMaterial(cell);
    if (!material || !conductsElectricity(*material))
        return 0;
    return std::max(temperature ? material->electricalConductivityAt(static_cast<float>(temperature->value(cell)))
                                : material->electricalConductivityValue(),
                    0.0f);
}

// ---- Prescribed current densities

std::vector<JouleHeating::CurrentDensityRegion> JouleHeating::currentDensityRegions() const
{
    std::vector<CurrentDensityRegion> found;
    for (VolumeRegion* volume : model_.GetRegionCntrl().volumeRegions)
        if (const auto* attribute = volume->attribute<ElectricalAttribute>();
            !settings_.solveForElectricPotential && attribute &&
            attribute->dataType == ElectricalAttribute::DataType::CurrentDensity)
            found.push_back({*volume, *attribute});
    return found;
}

void JouleHeating::prescribeCurrents()
{
    const Variable* temperature = model_.GetSolutionMatrix()->temperatureVariable();
    current.setAllValues(0);
    heat.setAllValues(0);
    for (const auto& [volume, attribute] : currentDensityRegions()) {
        const double density = attribute.currentValue();
        for (int i = 0; i < volume.size(); ++i) {
            const int cell = volume.cells[i];
            const double conductivity = cellConductivity(cell, temperature);
            // Only where the region acts, on every update as at the start (a cell that another region has taken
            // over would otherwise be heated from the second update on), and only where the cell conducts.
            if (conductivity > 0 && (volume.cellFlags.empty() || volume.cellFlags[i])) {
                current.values[cell] = static_cast<float>(density);
                heat.values[cell] = static_cast<float>(density * density / conductivity);
            }
        }
    }
}

// ---- Preparation

void JouleHeating::solve()
{
    const ProfilerTimer timer;
    updateTemperatureDependence();
    for (Variable* field : variables)
        field->resize(model_.GetComputationalGridPtr()->cellCount());
    if (hasTerminals()) {
        const bool continues = createRegions();
        createRegionSolvers();
        FileSystem::Kvifstream history(model_.GetStore().getJouleHeatingConvergenceFileName());
        firstIteration_ = continues ? ResidualHistory::readLastIteration(history, "joule heating") + 1 : 0;
        Mpi::broadcast(firstIteration_); // only the first rank keeps its history up to date
    }
    profiler_.phaseSeconds(ProfilerPhase::Initialising) = timer.elapsedSeconds();

    if (!settings_.solveForElectricPotential) {
        prescribeCurrents();
    } else if (solvesBeforeRun()) {
        updateConditions();
        updateFields();
        writeBoundaries(model_.GetStore().getJouleHeatingBoundariesFileName());
    } else if (hasTerminals()) {
        solvePotential(firstIteration_ > 0);
    }
    updateDerivedFields();
}

void JouleHeating::updateTemperatureDependence()
{
    hasTemperatureDependentConductivity_ =
        model_.GetSolutionMatrix()->temperatureVariable() &&
        std::ranges::any_of(model_.attributes().all<Material>(), [](const Material* material) {
            return conductsElectricity(*material) && material->electricalConductivity.hasCurve();
        });
}

/// True when the potentials are those of an earlier solution.
bool JouleHeating::createRegions()
{
    const std::string path = model_.GetStore().getJouleHeatingBoundariesFileName();
    conductors_.clear();
    bool continues = true;
    if (Mpi::isParallel()) {
        regions_.solutionRegions = readBoundaries(path);
    } else {
        regions_.createElectricSolutionRegions();
        Regions stored;
        try {
            stored = readBoundaries(path);
        } catch (const std::runtime_error&) {
            // A file that is missing, cut or of another model only costs the start.
        }
        const auto cellsOf = [](const auto& region) -> const std::vector<int>& { return region->cells; };
        continues = std::ranges::equal(stored, regions_.solutionRegions, {}, cellsOf, cellsOf);
        for (std::size_t i = 0; continues && i < stored.size(); ++i)
            regions_.solutionRegions[i]->cellValues = std::move(stored[i]->cellValues);
    }
    for (const auto& region : regions_.solutionRegions) {
        region->residualFactor = settings_.limits.terminationCriterion;
        conductors_.emplace_back(*region, *model_.GetComputationalGridPtr(), settings_.useGradientReconstruction);
    }
    return continues;
}

void JouleHeating::createRegionSolvers()
{
    regionSolvers_.reset();
    replicatedSolvers_.clear();
    if (!settings_.useMPI && !(settings_.useRegionSolvers && !Mpi::isParallel())) {
        replicatedRecords_.resize(conductors_.size());
        for (const Conductor& conductor : conductors_) {
            RegionSolver& region = replicatedSolvers_.emplace_back();
            region.precision = static_cast<int>(Precision::Double);
            region.linearSolverName = LinearSolverNames::conjugateResidual;
            region.createSolver();
            region.solver->attachGraph(conductor.region.graph);
        }
        return;
    }

    if (model_.GetComputationalGridPtr()->kind() != GridKind::MultiLevel)
        throw std::runtime_error("Unsupported grid type...!\n");
    regionSolvers_ = std::make_unique<RegionSolverCntrl>(model_, regions_.name, settings_.linearSolverName, gpu_);
    regionSolvers_->profiler = &profiler_;
    if (settings_.usesGpuSolver()) {
        regionSolvers_->amgxControl = settings_.amgx;
        regionSolvers_->keepsGpuSolvers = gpu_.storeGpuSolverData;
        profiler_.gpuRecords = {makeJouleHeatingGpuRecord()};
    }
    if (Mpi::isParallel())
        regionSolvers_->readRegionSolvers();
    else
        for (const Conductor& conductor : conductors_)
            regionSolvers_->addRegionSolver(conductor.region.cells, conductor.region.graph, Precision::Double);
    if (regionSolvers_->regionSolvers.size() != conductors_.size())
        throw std::runtime_error("Inconsistent graph data for Joule heating region solvers!\n");
    regionSolvers_->checkGpuMemory();
}

// ---- When it is solved

bool JouleHeating::solvesBeforeRun() const
{
    const std::string& solver = settings_.linearSolverName;
    return hasTerminals() && settings_.useMPI &&
           (solver == LinearSolverNames::conjugateResidual || solver == LinearSolverNames::ilu ||
            solver == LinearSolverNames::cholesky || solver == LinearSolverNames::gpuMultigrid);
}

void JouleHeating::solveBeforeRun()
{
    solvePotential(firstIteration_ > 0);
}

void JouleHeating::updateConductivity()
{
    updateCounter_ = 0;
    if (!settings_.solveForElectricPotential)
        prescribeCurrents();
    else if (hasTerminals())
        solvePotential(true);
}

void JouleHeating::startTimeStep()
{
    if (storesStepFields())
        updateConductivity();
}

void JouleHeating::afterTemperatureSolve()
{
    if (hasTemperatureDependentConductivity_ && ++updateCounter_ >= settings_.solutionInterval)
        updateConductivity();
}

// ---- The potential

void JouleHeating::updateConditions()
{
    const ComputationalGrid& grid = *model_.GetComputationalGridPtr();
    const Variable* temperature = model_.GetSolutionMatrix()->temperatureVariable();
    ElectricConditions conditions = presentConditions(model_.GetRegionCntrl());
    for (const Conductor& conductor : conductors_)
        for (const auto& record : conductor.region.boundaryRecords)
            for (const double area : record.values)
                conditions.terminals[record.id].area += area;

    for (Conductor& conductor : conductors_) {
        SolutionRegion& region = conductor.region;
        std::vector<double> conductivities(region.localCells.size());
        std::ranges::transform(region.localCells, conductivities.begin(), [&](int cell) {
            return cell >= 0 && !grid.isHaloCell(cell) ? cellConductivity(cell, temperature) : 0;
        });
        Mpi::sumEach(conductivities);
        conductor.setConditions(std::move(conductivities), conditions);
        if (conductor.isTrivial())
            std::ranges::fill(region.cellValues, 0);
        // A conductor whose terminals all give currents, and currents that do not sum to zero, has no steady
        // potential: it is refused with a terminal's name, where its solve would iterate on an equation without a
        // solution and hand the temperature a heat that grows with every iteration.
        else if (!settings_.correctCurrentOnlyRegionBoundaries && !conductor.hasSteadyState())
            throw std::runtime_error(
                "The currents into the conductor of " +
                model_.GetRegionCntrl().electricalFaceRegions[region.boundaryRecords[0].id]->pathName() +
                " do not sum to zero! Please give one of its terminals a voltage!\n");
        conductor.updateTerminalCurrents();
    }
}

std::vector<SolveStatistics> JouleHeating::solveEquations(std::span<const StopCriteria> criteria, bool writeSystems)
{
    if (regionSolvers_)
        return regionSolvers_->solve(criteria, writeSystems);
    std::vector<SolveStatistics> results;
    for (std::size_t i = 0; i < criteria.size(); ++i) {
        RegionEquationRecord& record = replicatedRecords_[i];
        ASolver& system = *replicatedSolvers_[i].solver;
        system.clearCorrection();
        system.loadEquation(record.su, record.sp, record.aLow, record.aHigh);
        system.linearSolver().criteria = criteria[i];
        system.solveDefault();
        system.getCorrection(std::span(record.fieldValues));
        results.push_back(system.linearSolver().statistics);
    }
    return results;
}

/// False when it was the last outer iteration.
bool JouleHeating::iterate(int iteration, bool coupledUpdate)
{
    const IterationLimits& limits = settings_.limits;
    std::vector<RegionEquationRecord>& records = regionSolvers_ ? regionSolvers_->records() : replicatedRecords_;
    std::vector<StopCriteria> criteria;
    for (std::size_t i = 0; i < conductors_.size(); ++i) {
        constexpr double leastCurrent = 1e-20; // A
        SolutionRegion& region = conductors_[i].region;
        conductors_[i].assemble(records[i]);
        const double throughput = region.totalCurrentIn + region.totalCurrentOut;
        region.residualScale = throughput < leastCurrent ? 1 : static_cast<float>(throughput);
        criteria.push_back({limits.maxInnerIterations, limits.innerTerminationCriterion,
                            static_cast<double>(region.residualFactor) * region.residualScale});
    }
    if (iteration == firstIteration_)
        writeConvergenceHeader(coupledUpdate);

    const ProfilerTimer timer = profiler_.startTimer();
    const auto results = solveEquations(criteria, model_.settings().useExternalLinearSolvers && iteration == 0);
    timer.addToPhase(ProfilerPhase::SolvingEquations);

    std::vector<double> residuals;
    for (std::size_t i = 0; i < conductors_.size(); ++i) {
        SolutionRegion& region = conductors_[i].region;
        // A residual that is no number means that the potential is lost: added in, it would pass through the currents
        // and the Joule heat into the temperature of every cell. The run stops with the error instead.
        if (!std::isfinite(results[i].initialResidual))
            throw std::runtime_error("The solution for the electric potential has diverged!\n");
        conductors_[i].applyCorrection(records[i].fieldValues);
        conductors_[i].updateTerminalCurrents();
        region.residual = static_cast<float>(results[i].initialResidual);
        region.newResidual = static_cast<float>(results[i].finalResidual);
        region.iterations = results[i].iterations;
        region.totalIterations += results[i].iterations;
        residuals.push_back(normalisedResidual(region));
    }
    writeConvergenceRecord(iteration, coupledUpdate);
    const bool cancelled = listener && listener(iteration, residuals);
    return !cancelled && !regions_.allRegionsConverged();
}

void JouleHeating::solvePotential(bool coupledUpdate)
{
    const ProfilerTimer timer;
    updateConditions();
    int iteration = firstIteration_;
    for (bool goOn = true; goOn && iteration < firstIteration_ + settings_.limits.maxIterations; ++iteration)
        goOn = iterate(iteration, coupledUpdate);
    firstIteration_ = iteration;
    // A potential that used up its outer iterations before the run, in the initialisation or the electric phase, is
    // said not to have converged, as the flow is: its currents and heat are then those of a solution short of its
    // stop. The updates within the run, every few solutions of the temperature, leave it to the convergence file,
    // where a warning each would fill the run's messages; a cancelled solution is finished by the next run.
    if (!regions_.allRegionsConverged() && model_.solvePhase() != SolvePhase::Main && !model_.runState().cancelled)
        model_.reportWarning("The solution for the electric potential has not converged.");

    updateFields();
    // Within the run they are written with the results.
    if (model_.solvePhase() != SolvePhase::Main)
        writePotentials();
    profiler_.phaseSeconds(ProfilerPhase::Solving) = timer.elapsedSeconds();
    writeRunSummary(coupledUpdate);
}

} // namespace Ventrix
