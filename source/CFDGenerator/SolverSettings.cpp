#include "CFDGenerator/SolverSettings.h"

#include "Foundation/Maths/Extremes.h"
#include "Ventrix/Attributes/Flow/Environment.h"
#include "Ventrix/Attributes/Flow/FixFlow.h"
#include "Ventrix/Attributes/Flow/Motion.h"
#include "Ventrix/Attributes/Heat/Heat.h"
#include "Ventrix/Attributes/Materials/Material.h"
#include "Ventrix/Grid/ComputationalGrid.h"
#include "Ventrix/LinearSolvers/ConvectionScheme.h"
#include "Ventrix/LinearSolvers/LinearSolverNames.h"
#include "Ventrix/Project/FeatureSettings.h"
#include "Ventrix/Project/Project.h"
#include "Ventrix/Regions/BoundaryFields.h"
#include "Ventrix/Regions/RegionCntrl.h"
#include "Ventrix/Turbulence/KETurbulence.h"
#include "Ventrix/Turbulence/TurbulenceModels.h"
#include "Ventrix/Variables/Temperature.h"
#include "Ventrix/Variables/VariableCntrl.h"
#include "Ventrix/Variables/VelocityComponent.h"

#include <algorithm>
#include <cmath>

namespace CFDGenerator {

using namespace Ventrix;

namespace {

Variable& addVariable(Project& project, std::string_view name, const char* solver, int innerIterations)
{
    Variable& variable = project.GetVariableCntrl().addVariable(name);
    variable.linearSolverSetting = solver;
    variable.maximumInnerIterations = innerIterations;
    variable.amgControl.relaxations = 2;
    variable.amgControl.prolongationRelaxation = 1;
    // Multigrid stops at its own reduction, and would reach a lower one by plain sweeps only.
    if (variable.isPressure())
        variable.linearSolverResidualReduction = variable.amgControl.residualReduction;
    return variable;
}

void addFlowVariables(Project& project, const Numerics& numerics)
{
    // On the multi-level grid the velocities take one explicit step in each outer iteration. Its diagonal holds the
    // whole inflow through the side faces, of which only a share carries momentum, so the upwind step is damped
    // already and takes its full length: a slow mode of the flow, such as a room's large eddies, then settles in
    // proportionally fewer iterations (a longer step diverged). The structured grid solves its momentum equations,
    // which need relaxing. A higher-order scheme answers to a zigzag up to twice as strongly as the upwind scheme.
    const float upwindRelaxation = project.HasMultiLevelGrid() ? 1.0f : 0.9f;
    const float relaxation = createConvectionScheme(numerics.convectionScheme) ? 0.5f : upwindRelaxation;
    for (const std::string_view name : VariableNames::velocity) {
        Variable& component = addVariable(project, name, LinearSolverNames::ilu, 1);
        component.convectionScheme = numerics.convectionScheme;
        component.outerLinearRelaxation = relaxation;
    }
    if (project.settings().useMixedPrecisionSolver)
        addVariable(project, VariableNames::pressure, LinearSolverNames::multigrid, 30);
    else
        addVariable(project, VariableNames::pressure, LinearSolverNames::conjugateResidual, 200);
}

void addTemperature(Project& project, const Physics& physics, const Numerics& numerics)
{
    Variable& temperature = addVariable(project, VariableNames::temperature, LinearSolverNames::multigrid, 20);
    temperature.initialValue = static_cast<float>(physics.ambientTemperature);
    temperature.minimumBound = unknownTemperature;
    temperature.convectionScheme = numerics.convectionScheme;
    // The deferred part of a higher-order scheme would swing for long after the start from rest.
    if (physics.flow && createConvectionScheme(numerics.convectionScheme))
        temperature.outerLinearRelaxation = 0.6f;
    // Structured levels keep two cells on each axis, so the coarsest of a slender body needs many sweeps. What they
    // leave is too smooth for the residual of floats to show.
    if (!physics.flow && !project.HasMultiLevelGrid()) {
        temperature.maximumInnerIterations = 2000;
        temperature.amgControl.residualReduction = 0.05f;
    }
    // The multi-level grid's levels mix a metal's cells with those of what holds it, and a cycle of them reduces the
    // residual of a metal block on a pad by little: with the reduction of a solve with flow, a 10 W block's solve took
    // 222 iterations, and its temperatures settled so slowly that the stop came with 0.037 % of its heat still in it
    // at 1 mm, which the moves of the whole block left at 0.006 %, and 0.029 % at 0.5 mm. Without flow there is only
    // this equation to solve.
    if (!physics.flow && project.HasMultiLevelGrid()) {
        temperature.maximumInnerIterations = 200;
        temperature.linearSolverResidualReduction = 0.01f;
    }
}

void addTurbulenceVariables(Project& project)
{
    // As behind a diffuser or a fan
    dynamic_cast<KETurbulence&>(*project.GetTurbulenceModel()).settings.inlet = {
        .on = true, .specification = InletTurbulence::Specification::IntensityAndLengthScale, .intensity = 0.05f};

    struct Start {
        std::string_view name;
        float value;
    };
    for (const auto [name, value] : {Start{VariableNames::kineticEnergy, 1e-3f}, {VariableNames::dissipation, 1e-4f}}) {
        // On the structured grid one sweep an iteration settles them as soon as three do, and saves 3 % of the
        // iteration (docs/numerics.md).
        Variable& variable = addVariable(project, name, LinearSolverNames::ilu, project.HasMultiLevelGrid() ? 3 : 1);
        variable.initialValue = value;
        variable.minimumBound = 1e-10f;
        variable.outerLinearRelaxation = 0.7f;
    }
}

void addVariables(Project& project, const Physics& physics, const Numerics& numerics)
{
    if (numerics.convectionScheme != "FOU" && !createConvectionScheme(numerics.convectionScheme))
        throw std::runtime_error("There is no convection scheme " + numerics.convectionScheme + ".");
    if (physics.flow)
        addFlowVariables(project, numerics);
    if (physics.heat)
        addTemperature(project, physics, numerics);
    if (physics.flow && project.GetTurbulenceModel()->hasTransportEquations())
        addTurbulenceVariables(project);
    for (const std::string& name : physics.scalars)
        addVariable(project, name, LinearSolverNames::ilu, 20).minimumBound = 0;

    VariableCntrl& variables = project.GetVariableCntrl();
    if (variables.variables.empty())
        throw std::runtime_error("The case solves for nothing.");
    const int cellCount = project.GetComputationalGridPtr()->cellCount();
    variables.resize(cellCount);
    for (VelocityComponent* component : variables.velocity)
        if (component && project.HasMultiLevelGrid())
            component->resizeOtherValues(cellCount);
}

/// What drives the air, estimated before any of it is solved.
class Drivers {
public:
    explicit Drivers(Project& project) : fluid_(*project.firstMaterial())
    {
        if (const Variable* temperature = project.GetVariableCntrl().temperature())
            temperature->visitValues([&](auto values) {
                for (const double value : values)
                    temperatures_.add(value);
            });
        for (const Region* region : project.GetRegionCntrl().allRegions)
            include(*region);
        for (const BoundaryFields& boundary : project.GetBoundaryFields())
            include(boundary, project.GetVariableCntrl());

        const Box domain = project.GetComputationalGridPtr()->domainBounds();
        if (const auto up = project.GetGravity().upDirection(); up && project.GetVariableCntrl().temperature()) {
            const auto [gx, gy, gz] = project.GetGravity().vector();
            buoyancyPerKelvin_ = std::hypot(gx, gy, gz) * fluid_.expansivity;
            const int axis = CFDGeometry::largestComponentAxis({gx, gy, gz});
            height_ = domain.width(axis);
            floorArea_ = domain.crossSection(axis);
        }
    }

    /// m/s
    double speed() const
    {
        return std::max({jetSpeed_, std::sqrt(2 * pressures_.range() / fluid_.densityValue), buoyantSpeed()});
    }

    /// 1/s: of the oscillation of air in the stratification to be expected; 0 without buoyancy.
    double buoyancyFrequency() const { return buoyantSpeed() / height_; }

private:
    void include(const Region& region)
    {
        if (const FixFlow* flow = region.attribute<FixFlow>(); flow && region.GetSize() > 0)
            jetSpeed_ = std::max<double>(jetSpeed_, std::abs(flow->flowValue) / region.GetSize());
        if (const Motion* motion = region.attribute<Motion>())
            includeMotion(*region.asComposite(), motion->motion);
        if (const Heat* heat = region.attribute<Heat>()) {
            if (heat->dataType == HeatDataType::SupplyTemperature || heat->dataType == HeatDataType::FixedTemperature)
                temperatures_.add(heat->value);
            else
                power_ += std::abs(heat->value);
        }
        const Environment* environment = region.attribute<Environment>();
        if (!environment)
            return;
        if (region.has(RegionAttributeType::FixPressure))
            pressures_.add(environment->initialValueOf(VariableNames::pressure, false).value_or(0));
        if (const EnvironmentEntry* entry = environment->entryFor(VariableNames::temperature)) {
            const double value = entry->currentValue(false);
            if (entry->option == EnvironmentEntry::Option::Value)
                temperatures_.add(value);
            else
                power_ += std::abs(value) * (entry->option == EnvironmentEntry::Option::Flux ? region.GetSize() : 1);
        }
    }

    /// A side fed from a solved source brings the source's air, at the speeds and temperatures that it has beyond the
    /// side, which drive the air inside as an opening's do: the largest speed of the cells beyond, or across the side,
    /// counts as a jet's. Left out, a zoom-in with no openings or heat of its own was taken for still air: its
    /// velocities took the steps of the least speed (600 s on cells of 0.1 m) and its temperature none, and with
    /// gravity and k-epsilon the two swung against each other from one iteration to the next beside a fed floor, and
    /// never converged.
    void include(const BoundaryFields& boundary, const VariableCntrl& variables)
    {
        const auto valuesOf = [&](const Variable* variable) {
            return variable && variable->index >= 0 && variable->index < std::ssize(boundary.fields)
                       ? std::span<const float>(boundary.fields[variable->index])
                       : std::span<const float>();
        };
        for (const float value : valuesOf(variables.temperature()))
            temperatures_.add(value);
        for (const float across : valuesOf(variables.velocity[boundary.direction]))
            jetSpeed_ = std::max<double>(jetSpeed_, std::abs(across));
        if (boundary.cellVelocities.size() != 3)
            return;
        const std::vector<std::vector<float>>& beyond = boundary.cellVelocities;
        for (std::size_t entry = 0; entry < std::min({beyond[0].size(), beyond[1].size(), beyond[2].size()}); ++entry)
            jetSpeed_ = std::max<double>(jetSpeed_, std::hypot(beyond[0][entry], beyond[1][entry], beyond[2][entry]));
    }

    void includeMotion(const CompositeRegion& object, const RigidMotion& motion)
    {
        std::vector<FaceRegion*> walls;
        object.CollectObjectFaceRegions(walls, false);
        for (const FaceRegion* wall : walls)
            for (const int face : wall->faces)
                jetSpeed_ = std::max(jetSpeed_, vectorLength(motion.velocityAt(wall->grid->faceCentre(face))));
    }

    /// Of free fall through the given temperature difference, or of the plumes that carry the heat upwards.
    double buoyantSpeed() const
    {
        constexpr double plumeAreaShare = 0.05;
        const double heatFlux = power_ / (plumeAreaShare * floorArea_);
        const double perKelvin = buoyancyPerKelvin_ * height_;
        return std::max(std::sqrt(perKelvin * temperatures_.range()),
                        std::cbrt(perKelvin * heatFlux / (fluid_.densityValue * fluid_.specificHeat.baseValue)));
    }

    const Material& fluid_;
    Utilities::Extremes temperatures_;
    Utilities::Extremes pressures_;
    double jetSpeed_ = 0;
    double power_ = 0; ///< W
    double buoyancyPerKelvin_ = 0;
    double height_ = 1;
    double floorArea_ = 1;
};

/// The narrowest width of an average cell, m.
double typicalCellWidth(const ComputationalGrid& grid)
{
    double sum = 0;
    for (int cell = 0; cell < grid.cellCount(); ++cell)
        sum += grid.minCellWidth(cell);
    return sum / grid.cellCount();
}

} // namespace

void setUpSolver(Project& project, const Physics& physics, const Numerics& numerics)
{
    ProjectSettings& settings = project.settings();
    settings.title = project.GetStore().getName();
    settings.useMixedPrecisionSolver = numerics.mixedPrecisionSolver && project.HasMultiLevelGrid();
    settings.solverPrecision = numerics.doublePrecision ? 1 : 0;
    settings.referenceDensity = static_cast<float>(physics.fluid.density);
    settings.allowStagnantCells = true; // holds the pressure of a closed space
    settings.monitorThermalData = physics.heat;
    project.features().heatRadiation.active = false;
    project.features().effectiveness.on = false;

    Gravity& gravity = project.GetGravity();
    gravity.referenceTemperature = static_cast<float>(physics.ambientTemperature);
    if (physics.gravity) {
        gravity.active = true;
        gravity.gx = static_cast<float>(physics.gravity->x);
        gravity.gy = static_cast<float>(physics.gravity->y);
        gravity.gz = static_cast<float>(physics.gravity->z);
    }

    IterationCntrl& iteration = project.GetIterationCntrl();
    iteration.lastIteration = numerics.iterations;
    project.GetTerminationFactor().factor = static_cast<float>(numerics.terminationFactor);

    project.SetTurbulenceModel(createTurbulenceModel(physics.turbulenceModel));
    addVariables(project, physics, numerics);
}

double defaultTerminationFactor(std::string_view convectionScheme)
{
    // At a tenth of the upwind stop, a lid-driven cavity of 128² cells at Re 1000 with QUICK was still 1.3 % short.
    // Central differences were settled at the upwind stop, and the limited schemes flicker above a tighter one.
    const bool isUpwindBiased = convectionScheme == "QUICK" || convectionScheme == "SOU";
    return isUpwindBiased ? Numerics().terminationFactor / 30 : Numerics().terminationFactor;
}

void chooseFalseTimeSteps(Project& project)
{
    const VariableCntrl& variables = project.GetVariableCntrl();
    if (!variables.velocity[0])
        return; // conduction is linear, and needs no relaxation
    const auto choose = [](Variable& variable, double step) {
        if (variable.falseTimeStep == VariableSettings().falseTimeStep)
            variable.falseTimeStep = static_cast<float>(std::min<double>(step, variable.falseTimeStep));
    };

    const Drivers drivers(project);
    constexpr double leastSpeed = 1e-3; // m/s
    const double cellTime =
        typicalCellWidth(*project.GetComputationalGridPtr()) / std::max(drivers.speed(), leastSpeed);
    const double velocityStep = 6 * cellTime;
    for (Variable* variable : variables.variables)
        if (variable->isVelocityComponent())
            choose(*variable, velocityStep);
        else if (variable->isTurbulenceVariable())
            choose(*variable, 10 * velocityStep);

    // Velocity and temperature take turns, which is stable while the product of their steps is below (2 / N)².
    // The edge of a layer of hot air is stiffer than the room as a whole, so they keep to a quarter of that. A
    // relaxation above 0.9 lengthens the velocities' turn, and a hall short of air then flickered at its stop, so the
    // temperature's step is shortened by as much.
    const double lengthening = std::max(1.0, variables.velocity[0]->outerLinearRelaxation / 0.9);
    if (const double frequency = drivers.buoyancyFrequency(); frequency > 0)
        choose(*variables.temperature(), 1 / (frequency * frequency * velocityStep * lengthening));
}

void adaptToSolids(Project& project)
{
    Variable* temperature = project.GetVariableCntrl().temperature();
    std::vector<Material*> solids;
    for (Material* material : project.attributes().all<Material>())
        if (material->materialType == Material::Type::Solid && material->densityValue > 0) // a finish has no mass
            solids.push_back(material);
    if (solids.empty() || !temperature)
        return;

    // Against the coefficients of a metal, the residual of a solution that is still far off looks small.
    // The heat flows are a truer scale, which in floats holds only down to their rounding.
    project.GetTerminationFactor().useCellFlux = true;
    if (project.settings().useMixedPrecisionSolver)
        project.settings().solverPrecision = 1;

    // A false time step suits the air, and would hold back what stores a thousand times its heat.
    const Material& fluid = *project.firstMaterial();
    if (project.isTransient()) {
        const auto step = static_cast<float>(project.GetTransientCntrl().GetTime(1));
        temperature->falseTimeStep = std::max(temperature->falseTimeStep, step);
        return;
    }
    for (Material* solid : solids) {
        solid->densityValue = fluid.densityValue;
        solid->specificHeat.baseValue = fluid.specificHeat.baseValue;
    }
}

} // namespace CFDGenerator
