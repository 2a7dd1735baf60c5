#include "Ventrix/Radiation/RadiositySolver.h"

#include "Foundation/Maths/Psychrometry.h"
#include "Ventrix/Attributes/Flow/Environment.h"
#include "Ventrix/Attributes/Heat/ThermalResistance.h"
#include "Ventrix/Attributes/Materials/Material.h"
#include "Ventrix/Grid/ComputationalGrid.h"
#include "Ventrix/LinearSolvers/ASolver.h"
#include "Ventrix/LinearSolvers/LinearSolverNames.h"
#include "Ventrix/Matrix/SolutionMatrix.h"
#include "Ventrix/ModelContext.h"
#include "Ventrix/Radiation/RadiatingFaces.h"
#include "Ventrix/Radiation/ThermalComfortPoint.h"
#include "Ventrix/Radiation/ThermalComfortSettings.h"
#include "Ventrix/Regions/RegionCntrl.h"
#include "Ventrix/Regions/WeightedMean.h"
#include "Ventrix/Variables/Temperature.h"
#include "Ventrix/Variables/VariableCntrl.h"

#include <fmt/ostream.h>

namespace Ventrix {

using Psychrometry::zeroCelsius;

namespace {

/// W/m², of a black body at a temperature in °C.
float emissivePower(double temperature)
{
    return static_cast<float>(stefanBoltzmann * fourthPower(temperature + zeroCelsius));
}

/// A field of the air that is solved for on its own, after the run.
class AuxiliaryField final : public Variable {
public:
    AuxiliaryField(SolutionMatrix& matrix, std::vector<float> start, std::function<void()> addTerms)
        : Variable(VariableNames::radiantTemperature), addTerms_(std::move(addTerms)), previous_(matrix.currentVariable)
    {
        values = std::move(start);
        minimumBound = 0;
        divergenceLimit = 1e20f;
        solutionMatrix = &matrix;
        linearSolverSetting = LinearSolverNames::conjugateResidual;
        selectLinearSolver(matrix.GetLinearSolvers());
        if (ASolver* system = matrix.GetLinearSystem())
            system->addLinearSolver(linearSolverSetting);
    }

    ~AuxiliaryField() override { solutionMatrix->currentVariable = previous_; }

    void assemble() override
    {
        prepareMatrix();
        addTerms_();
        finishAssembly();
    }

    void iterate(const IterationLimits& limits, std::ostream& log)
    {
        stopResidualSum = limits.terminationCriterion;
        maximumInnerIterations = limits.maxInnerIterations;
        linearSolverResidualReduction = limits.innerTerminationCriterion;
        for (int iteration = 1; iteration <= limits.maxIterations; ++iteration) {
            solve();
            const float target = residualNormaliser * stopResidualSum;
            // A residual that is no number has ended the solve with the divergence error before its line is written,
            // so no line stands in a 1 for it.
            fmt::print(log, "  Outer Iteration= {}: {:e} {:e} {:e} {:e} {:e} {} {}\n", iteration, initialResidual,
                       finalResidual, target, residualNormaliser, target > 0 ? initialResidual / target : 1,
                       lastInnerIterations, totalInnerIterations);
            if (isConverged())
                break;
        }
    }

private:
    std::function<void()> addTerms_;
    Variable* previous_;
};

/// The tie of a cell to the emissive power of a face before it.
struct BoundaryTerm {
    int cell;
    float coefficient;
    float power;
};

/// °C, where the environment is what the room sees: not behind a film or a resistance.
std::optional<float> visibleEnvironment(const FaceRegion& region)
{
    const Environment* environment = region.attribute<Environment>();
    const EnvironmentEntry* entry = environment ? environment->entryFor(VariableNames::temperature) : nullptr;
    if (!entry || entry->option != EnvironmentEntry::Option::Value)
        return {};
    const auto* resistance = region.attribute<ThermalResistance>();
    const ExternalHeatTransfer& transfer = environment->externalHeatTransfer;
    const bool hidden = (resistance && resistance->value > 0) || (transfer.on && !transfer.fromWall);
    return hidden && !region.IsFlowBoundary() ? std::nullopt : entry->value();
}

void addBoundaryTerms(const FaceRegion& region, const Variable& temperature, std::span<const float> gaps,
                      std::vector<BoundaryTerm>& terms)
{
    constexpr float usualEmissivity = 0.92f;
    const Material* material = region.attribute<Material>();
    const bool isWall = region.IsBlocked() && !region.has(RegionAttributeType::FixFlow);
    const float emissivity = !isWall ? 1 : material ? material->surfaceEmissivity : usualEmissivity;
    if ((!isWall && !region.IsFlowBoundary()) || !(emissivity > 0))
        return;
    const std::optional<float> given = visibleEnvironment(region);
    for (const ExposedFace& face : exposedFacesOf(region)) {
        const double own = region.isRadiatingFace(face.position) ? region.faceTemperatures[face.position]
                                                                 : temperature.value(face.cell);
        const float halfCell = 0.5f * region.grid->cellWidth(face.axis, face.cell) / gaps[face.cell];
        terms.push_back({face.cell, face.area / (halfCell + 1 / emissivity - 1), emissivePower(given ? *given : own)});
    }
}

/// For a model that lists the field among its variables.
void publish(const ModelContext& model, std::string_view name, std::span<const float> values)
{
    if (Variable* field = model.findVariable(name)) {
        field->resize(static_cast<int>(values.size()));
        field->visitValues([&](auto target) { std::ranges::copy(values, target.begin()); });
    }
}

} // namespace

RadiositySolver::RadiositySolver(ModelContext& model, const ThermalComfortSettings& settings)
    : VariableStore("Radiosity", {"thermalcomfort", false}), model_(model), settings_(settings)
{
    extraValue = &adpi;
}

bool RadiositySolver::isActive() const
{
    return settings_.active;
}

bool RadiositySolver::isSolved() const
{
    // Whatever the conditions, some people are dissatisfied.
    return isActive() && std::ranges::any_of(ppd.values, [](float share) { return share > 0; });
}

void RadiositySolver::createVariables(int cellCount)
{
    variables = {&radiantTemperature, &ppd, &pmv, &draughtRisk, &draughtTemperature, &gap, &clothingTemperature};
    for (Variable* field : variables)
        field->resize(cellCount);
}

void RadiositySolver::readAllFields(const ProjectStore& store, int step, const NameSet* names)
{
    if (isActive())
        readFields(store, step, names, true);
}

void RadiositySolver::solve(std::span<const float> solarIrradiance, std::ostream& log)
{
    const Variable* temperature = model_.GetVariableCntrl().temperature();
    if (!temperature)
        throw std::runtime_error("Temperature must be solved first!\n");
    const int cellCount = model_.GetComputationalGridPtr()->cellCount();
    createVariables(cellCount);

    std::vector<float> power(cellCount);
    for (int cell = 0; cell < cellCount; ++cell)
        power[cell] = emissivePower(temperature->value(cell));
    if (settings_.solveForRadiosityTemperature) {
        solveGap(log);
        power = solveRadiosity(std::move(power), log);
    }
    const bool sunlit = !settings_.ignoreSolarRadiation && std::ssize(solarIrradiance) == cellCount;
    for (int cell = 0; cell < cellCount; ++cell) {
        const double received = power[cell] + (sunlit ? settings_.solarIntensityFactor * solarIrradiance[cell] : 0.0);
        radiantTemperature.values[cell] =
            static_cast<float>(std::sqrt(std::sqrt(received / stefanBoltzmann)) - zeroCelsius);
    }
    calculateComfortIndices();
}

void RadiositySolver::solveGap(std::ostream& log)
{
    log << "Gap Variable Convergence\n";
    SolutionMatrix& matrix = *model_.GetSolutionMatrix();
    const ComputationalGrid& grid = matrix.GetGrid();
    // Air that touches no wall has no gap of its own, and the equation no solution there.
    const std::vector<float> reachesWall = matrix.MarkCellsThatReachWalls();
    std::vector<int> unbounded;
    for (int cell = 0; cell < grid.cellCount(); ++cell)
        if (grid.isFlowCell(cell) && !(reachesWall[cell] > 0))
            unbounded.push_back(cell);

    AuxiliaryField potential(matrix, gap.values, [&] {
        matrix.AssembleWallDistanceEquation();
        matrix.CurrentEquation().setSourcesOnCells(unbounded, fixedCoefficient, 0);
    });
    potential.iterate(settings_.gapControl, log);
    matrix.ComputeWallDistanceFromField(potential.values, {}, gap.values);
    for (const int cell : unbounded)
        gap.values[cell] = static_cast<float>(vectorLength(grid.domainBounds().size()));
    matrix.ExchangeHaloValues(std::span(gap.values));
    publish(model_, "RadGap", gap.values);
}

std::vector<float> RadiositySolver::solveRadiosity(std::vector<float> power, std::ostream& log)
{
    log << "\nRadiosity Variable Convergence\n";
    SolutionMatrix& matrix = *model_.GetSolutionMatrix();
    std::vector<BoundaryTerm> boundaries;
    for (const FaceRegion* region : model_.GetRegionCntrl().faceRegions)
        addBoundaryTerms(*region, *model_.GetVariableCntrl().temperature(), gap.values, boundaries);

    AuxiliaryField radiosity(matrix, std::move(power), [&] {
        matrix.AssembleDiffusionEquation(gap.values);
        matrix.VisitEquation([&](const auto& equation) {
            for (const BoundaryTerm& term : boundaries)
                equation.addFixedValue(term.cell, term.coefficient, term.power);
        });
    });
    radiosity.iterate(settings_.radiosityControl, log);
    publish(model_, "Radiosity", radiosity.values);
    return std::move(radiosity.values);
}

void RadiositySolver::calculateComfortIndices()
{
    const ComputationalGrid& grid = *model_.GetComputationalGridPtr();
    const Variable& temperature = *model_.GetVariableCntrl().temperature();
    const std::span<const float> speeds = model_.GetVariableCntrl().velocityMagnitude.floatValues();
    const bool moves = std::ssize(speeds) == grid.cellCount();
    const Variable* kineticEnergy = model_.findVariable(VariableNames::kineticEnergy);

    ThermalComfortPoint point{.airWaterVapourPressure = settings_.airWaterVapourPressure,
                              .metabolicRate = settings_.metabolicRate,
                              .externalWork = settings_.externalWork,
                              .clothingThermalResistance = settings_.clothingThermalResistance};
    for (int cell = 0; cell < grid.cellCount(); ++cell) {
        if (!grid.isFlowCell(cell))
            continue;
        point.airTemperature = temperature.value(cell) + zeroCelsius;
        point.meanRadiantTemperature = radiantTemperature.values[cell] + zeroCelsius;
        point.airSpeed = moves ? speeds[cell] : 0;
        // Still air has no turbulence intensity to speak of: k over a speed of 0 would make it without bound, and
        // the draught rating with it.
        point.turbulenceIntensity =
            kineticEnergy && point.airSpeed > 0 ? std::sqrt(2 * kineticEnergy->value(cell) / 3) / point.airSpeed : 0;
        point.evaluate();
        ppd.values[cell] = static_cast<float>(point.ppd);
        pmv.values[cell] = static_cast<float>(point.pmv);
        draughtRisk.values[cell] = static_cast<float>(point.draughtRisk);
        clothingTemperature.values[cell] = static_cast<float>(point.clothingSurfaceTemperature - zeroCelsius);
    }
    if (moves)
        calculateAirDiffusion(speeds);
}

void RadiositySolver::calculateAirDiffusion(std::span<const float> speeds)
{
    constexpr double coolingPerSpeed = 7.66, neutralSpeed = 0.15;              // K s/m, m/s
    constexpr double coldest = -1.7, warmest = 1.1, fastestComfortable = 0.35; // K, K, m/s
    const ComputationalGrid& grid = *model_.GetComputationalGridPtr();
    const Variable& temperature = *model_.GetVariableCntrl().temperature();
    const double floor = Mpi::min(grid.domainBounds().min.y);
    const auto isOccupied = [&](int cell) {
        return grid.isOwnedFlowCell(cell) &&
               static_cast<float>(grid.cellCentre(cell).y - floor) <= settings_.aboveFloorLevel;
    };

    WeightedMean zone;
    for (int cell = 0; cell < grid.cellCount(); ++cell)
        if (isOccupied(cell))
            zone.add(temperature.value(cell), grid.cellVolume(cell));
    Mpi::sumAll(zone.weightedSum, zone.weight);
    if (!(zone.weight > 0))
        return;

    WeightedMean comfortable;
    for (int cell = 0; cell < grid.cellCount(); ++cell) {
        if (!grid.isFlowCell(cell))
            continue;
        const double felt = temperature.value(cell) - zone.mean() - coolingPerSpeed * (speeds[cell] - neutralSpeed);
        draughtTemperature.values[cell] = static_cast<float>(felt);
        if (isOccupied(cell))
            comfortable.add(coldest < felt && felt < warmest && speeds[cell] < fastestComfortable ? 100 : 0, 1);
    }
    Mpi::sumAll(comfortable.weightedSum, comfortable.weight);
    adpi = comfortable.mean();
}

} // namespace Ventrix
