// What a supply and return path needs before the first iteration.

#include "Ventrix/Attributes/AttributeContext.h"
#include "Ventrix/Attributes/Controls/Controller.h"
#include "Ventrix/Attributes/Flow/Environment.h"
#include "Ventrix/Attributes/Flow/FixConcentration.h"
#include "Ventrix/Attributes/Flow/FixFlow.h"
#include "Ventrix/Attributes/Heat/Heat.h"
#include "Ventrix/Attributes/Materials/Material.h"
#include "Ventrix/Monitors/VariableModifier.h"
#include "Ventrix/Regions/CompositeRegion.h"
#include "Ventrix/Regions/FaceRegion.h"
#include "Ventrix/Regions/Objects/FlowPaths.h"
#include "Ventrix/Regions/Objects/PathSource.h"
#include "Ventrix/Variables/Variable.h"

#include <cmath>
#include <unordered_set>

namespace Ventrix {

namespace {

/// Per cent of relative humidity for the whole travel of a humidifier: its controller's first estimate.
constexpr float humidityGainEstimate = 50;

PathMeans measure(const CompositeRegion& path, const Variable& variable, const MonitorQuery& query)
{
    NullVariableModifier plain(&variable);
    Mpi::Reduction reduction;
    PathMeans means(path, plain, query, reduction);
    reduction.run();
    return means;
}

bool heatsBySubRegion(const CompositeRegion& path)
{
    return path.attribute<Heat>()->dataType == HeatDataType::SubRegionHeat;
}

/// Gives each opening's environment the value of the air before it, and returns what arrives at each from the returns.
std::vector<float> seedEnvironments(const CompositeRegion& path, const Variable& variable)
{
    const PathMeans means = measure(path, variable, {});
    for (std::size_t i = 0; i < means.openings().size(); ++i)
        if (auto* environment = means.openings()[i].region->attribute<Environment>())
            environment->setValue(variable.name, means[i].value);
    if (heatsBySubRegion(path) && path.HasCoupledReturnFlows())
        return means.coupledValues();
    return std::vector<float>(means.openings().size(), means.ofReturns().value);
}

/// A supply that has an environment.
struct Supply {
    PathOpening opening;
    Environment* environment;
    std::size_t position; ///< among the openings
    float heatCapacityFlow = 0;

    float temperature() const { return environment->valueOf(VariableNames::temperature).value_or(0); }
};

std::vector<Supply> suppliesOf(const CompositeRegion& path)
{
    const std::vector<PathOpening> openings = openingsOf(path);
    std::vector<Supply> supplies;
    for (std::size_t i = 0; i < openings.size(); ++i)
        if (auto* environment = openings[i].region->attribute<Environment>(); environment && openings[i].isSupply)
            supplies.push_back({openings[i], environment, i});
    return supplies;
}

void seedSpecies(const CompositeRegion& path, std::span<const Supply> supplies, const Variable& species)
{
    const std::vector<float> arriving = seedEnvironments(path, species);
    const FixConcentration* source = speciesSourceOf(path, species);
    const bool filters = source && source->option == FixConcentration::Option::Filter;
    for (const Supply& supply : supplies) {
        std::optional<float> fixed = fixedConcentration(path, species);
        if (!fixed && !filters)
            fixed = fixedConcentration(*supply.opening.region, species);
        supply.environment->setValue(species.name,
                                     fixed.value_or(filterTransmission(source) * arriving[supply.position]));
    }
}

/// The air of all the supplies at their present temperatures, without its inlet temperature.
AirStream updateSupplyFlows(std::span<Supply> supplies)
{
    WeightedMean density, specificHeat;
    for (Supply& supply : supplies) {
        FixFlow& flow = *supply.opening.flow;
        flow.updateFlowRate(supply.opening.region->index);
        const float ownDensity = supply.environment->ambientDensity();
        const float ownSpecificHeat = supply.environment->material->specificHeatAt(supply.temperature());
        supply.heatCapacityFlow = ownSpecificHeat * (flow.useMassFlow ? flow.massFlow : ownDensity * flow.flow);
        density.add(ownDensity, supply.heatCapacityFlow);
        specificHeat.add(ownSpecificHeat, supply.heatCapacityFlow);
    }
    return {static_cast<float>(density.weight), 0, density.mean(), specificHeat.mean()};
}

/// One pass through the heats. Returns the largest change of a supply temperature.
float updateSupplyTemperatures(const CompositeRegion& path, std::span<Supply> supplies, std::span<const float> arriving)
{
    AirStream allAir = updateSupplyFlows(supplies);
    std::optional<float> common;
    if (!heatsBySubRegion(path)) {
        allAir.inletTemperature = arriving.front();
        common = path.attribute<Heat>()->outletTemperature(allAir);
    }

    float change = 0;
    for (const Supply& supply : supplies) {
        Heat* own = supply.opening.region->attribute<Heat>();
        if (!common && !own)
            continue;
        const float inlet = arriving[supply.position];
        const float outlet =
            common ? *common
                   : own->outletTemperature({supply.heatCapacityFlow, inlet, supply.environment->ambientDensity(),
                                             supply.environment->material->specificHeatAt(inlet)});
        change = std::max(change, std::abs(outlet - supply.temperature()));
        supply.environment->setValue(VariableNames::temperature, outlet);
    }
    return change;
}

void setOperatingPoint(Heat& heat, float inletTemperature, MonitorValue discharged, bool skipFollowUp)
{
    const float outletTemperature = discharged.weight != 0 ? discharged.value : inletTemperature;
    heat.setMeasuredTemperatures({.heatGain = (outletTemperature - inletTemperature) * discharged.weight,
                                  .heatCapacityFlow = discharged.weight,
                                  .outletTemperature = outletTemperature,
                                  .inletTemperature = inletTemperature,
                                  .skipFollowUp = skipFollowUp});
}

} // namespace

void initialisePathValues(CompositeRegion& object, const Variable& temperature, std::span<Variable* const> species)
{
    if (!object.IsSupplyReturnPath())
        return;
    std::vector<Supply> supplies = suppliesOf(object);
    const std::vector<float> arriving = seedEnvironments(object, temperature);
    for (const Variable* concentration : species)
        seedSpecies(object, supplies, *concentration);
    if (supplies.empty() || object.attribute<Heat>()->isAirToAirExchanger())
        return;

    // The mass flow depends on the temperature at which the air is discharged.
    constexpr int maximumPasses = 10;
    constexpr float tolerance = 0.01f; // K
    for (int pass = 0; pass < maximumPasses; ++pass)
        if (updateSupplyTemperatures(object, supplies, arriving) <= tolerance)
            break;
}

void initialiseHeatOperatingPoints(std::span<CompositeRegion* const> objects, const Variable& temperature,
                                   bool skipFollowUp)
{
    struct Measured {
        CompositeRegion* object;
        PathMeans intake, discharged;
    };
    NullVariableModifier plain(&temperature);
    Mpi::Reduction reduction;
    std::vector<Measured> measured;
    std::unordered_set<const Heat*> taken; // a heat that several objects share takes the first of them
    for (CompositeRegion* object : objects) {
        if (!object->IsSupplyReturnPath())
            continue;
        const Heat* heat = object->attribute<Heat>();
        if (heatsBySubRegion(*object) || (!heat->temperaturesSet && taken.insert(heat).second))
            measured.push_back({object, PathMeans(*object, plain, intakeByHeatCapacity, reduction),
                                PathMeans(*object, plain, dischargeByHeatCapacity, reduction)});
    }
    reduction.run();

    for (const auto& [object, intake, discharged] : measured) {
        if (!heatsBySubRegion(*object)) {
            setOperatingPoint(*object->attribute<Heat>(), intake.overall().value, discharged.overall(), skipFollowUp);
            continue;
        }
        const std::vector<float> arriving = intake.arrivingValues(object->HasCoupledReturnFlows());
        for (std::size_t i = 0; i < arriving.size(); ++i)
            if (const PathOpening& opening = intake.openings()[i]; opening.isSupply)
                if (Heat* own = opening.region->attribute<Heat>())
                    setOperatingPoint(*own, arriving[i], discharged[i], skipFollowUp);
    }
}

void registerPathWithControllers(CompositeRegion& object, const Variable& temperature)
{
    if (!object.IsSupplyReturnPath())
        return;
    if (Heat& heat = *object.attribute<Heat>(); heat.controller()) {
        const MonitorValue intake = measure(object, temperature, intakeByHeatCapacity).overall();
        heat.reportCoolingCapacity(intake.weight, intake.value);
    }
    if (const FixConcentration* humidity = humiditySourceOf(object); humidity && humidity->context())
        if (auto* controller = humidity->context()->find<Controller>(humidity->controllerIndex))
            controller->setGainEstimate(*humidity, humidityGainEstimate,
                                        std::abs(measure(object, temperature, intakeByMass).overall().weight));
}

} // namespace Ventrix
