#include "Ventrix/Regions/Objects/PathSource.h"

#include "Foundation/Maths/Psychrometry.h"
#include "Ventrix/Attributes/Flow/Environment.h"
#include "Ventrix/Attributes/Flow/FanControl.h"
#include "Ventrix/Attributes/Flow/FixConcentration.h"
#include "Ventrix/Attributes/Flow/FixFlow.h"
#include "Ventrix/Attributes/Heat/A2AHXHeat.h"
#include "Ventrix/Attributes/Heat/ChillerHeat.h"
#include "Ventrix/Attributes/Heat/CoolingTowerHeat.h"
#include "Ventrix/ModelContext.h"
#include "Ventrix/Monitors/VariableModifier.h"
#include "Ventrix/Regions/CompositeRegion.h"
#include "Ventrix/Regions/Objects/FlowPaths.h"
#include "Ventrix/Regions/RegionCoupling.h"
#include "Ventrix/Variables/Inflow.h"
#include "Ventrix/Variables/Variable.h"

namespace Ventrix {

namespace {

using Option = FixConcentration::Option;

/// Whether the object's own heat gives one outlet temperature for all the air.
bool heatsAllAir(const Heat& heat)
{
    constexpr auto pumpLoss = static_cast<HeatDataType>(5);
    return heat.dataType == HeatDataType::HeatLoad || heat.dataType == HeatDataType::SupplyTemperature ||
           heat.dataType == pumpLoss || heat.isACUCooling() || heat.isAirToAirExchanger();
}

bool heatsBySubRegion(const Heat& heat)
{
    return heat.dataType == HeatDataType::SubRegionHeat && !heatsAllAir(heat);
}

/// The air that passes a coil: part of it touches the surface and leaves saturated, and the rest passes unchanged.
float moistureAfterCoil(double intake, const Heat& heat, double dewPoint, double density)
{
    const double in = heat.inTemperature, out = heat.outTemperature;
    const double surface = std::min(dewPoint, out);
    const double saturated = Psychrometry::saturationHumidity(surface, surface, density);
    if (!(saturated < intake && out < in))
        return static_cast<float>(intake);
    return static_cast<float>(((in - out) * saturated + (out - surface) * intake) / (in - surface));
}

/// The variable on the region that the opening maps, face by face of the opening; none when it maps no region.
std::optional<std::vector<float>> mappedPattern(const PathOpening& opening, const Variable& variable, float shift)
{
    const AttributeContext* context = opening.flow->context();
    const auto* mapping = context ? context->find<RegionCoupling>(opening.flow->spatialMappingIndex) : nullptr;
    Region* origin =
        mapping && mapping->couplingType == RegionCoupling::Type::Displaced ? mapping->coupledRegion(0) : nullptr;
    if (!origin || !origin->asFace())
        return {};

    NullVariableModifier plain(&variable);
    const std::vector<float> originValues = origin->asFace()->FaceValuesOf(plain);
    std::vector<float> values(opening.region->faces.size());
    for (std::size_t i = 0; i < std::min(values.size(), mapping->faceMap.size()); ++i)
        if (const int position = mapping->faceMap[i]; position >= 0 && position < std::ssize(originValues))
            values[i] = originValues[position] + shift;
    return values;
}

/// The mean, by the coupling's weights, of what `valueOf(region)` gives for the regions that have a value.
template <class ValueOf>
std::optional<float> meanOverCoupling(const RegionCoupling* coupling, ValueOf valueOf)
{
    double sum = 0, weight = 0;
    for (std::size_t entry = 0; coupling && entry < coupling->coupledRegions.size(); ++entry)
        if (Region* region = coupling->coupledRegion(entry))
            if (const std::optional<float> value = valueOf(*region)) {
                sum += coupling->weights[entry] * *value;
                weight += coupling->weights[entry];
            }
    return weight != 0 ? std::optional(static_cast<float>(sum / weight)) : std::nullopt;
}

} // namespace

FixConcentration* speciesSourceOf(const Region& region, const Variable& species)
{
    return region.FindFixConcentration(static_cast<int>(FixConcentration::Type::Concentration), species.name);
}

FixConcentration* humiditySourceOf(const Region& region)
{
    return region.FindFixConcentration(static_cast<int>(FixConcentration::Type::Humidity));
}

float filterTransmission(const FixConcentration* source)
{
    return source && source->option == Option::Filter ? std::max(1 - source->filterEfficiency, 0.0f) : 1;
}

std::optional<float> fixedConcentration(const Region& region, const Variable& species)
{
    const FixConcentration* source = speciesSourceOf(region, species);
    return source && source->option == Option::FixedValue ? std::optional(source->fixedValue(species)) : std::nullopt;
}

PathSource::PathSource(const BndrySource& source, Mpi::Reduction& reduction)
    : source_(source), object_(*source.region->asComposite()), variable_(*source.variable),
      heat_(*object_.attribute<Heat>()), carried_(variable_.isTemperature()     ? Carried::Heat
                                                  : variable_.isConcentration() ? Carried::Species
                                                                                : Carried::Moisture)
{
    NullVariableModifier plain(&variable_);
    intake_.emplace(object_, plain, carried_ == Carried::Heat ? intakeByHeatCapacity : intakeByMass, reduction);
    if (carried_ == Carried::Heat && heatsBySubRegion(heat_)) {
        wholeFlow_.emplace(object_, plain, MonitorQuery{MonitorWeighting::HeatFlow}, reduction);
    } else if (carried_ != Carried::Species) {
        DensityVariableModifier density(&variable_);
        intakeDensity_.emplace(object_, density, intakeByMass, reduction);
    }
}

void PathSource::apply()
{
    if (object_.supplyComposite()->IsEmpty() && object_.returnComposite()->IsEmpty()) {
        if (!heat_.usesLogicalHeatLoad())
            throw std::runtime_error("Error: Flow path has zero number of supply or return regions!\n");
        if (carried_ == Carried::Heat)
            heat_.updateLogicalOperation();
    } else if (carried_ == Carried::Moisture) {
        applyMoisture();
    } else if (carried_ == Carried::Species) {
        applySpecies();
    } else if (heatsAllAir(heat_)) {
        applyObjectHeat();
    } else if (heatsBySubRegion(heat_)) {
        applySubRegionHeats();
    }
}

void PathSource::discharge(const PathOpening& opening, float value, std::optional<float> patternShift) const
{
    if (auto* environment = opening.region->attribute<Environment>())
        environment->setValue(variable_.name, value);
    auto pattern = patternShift ? mappedPattern(opening, variable_, *patternShift) : std::nullopt;
    if (pattern)
        adjustFaceValuesToMean(*opening.region, *pattern, value);

    const auto valueAt = [&](std::size_t i, int) { return pattern ? (*pattern)[i] : value; };
    if (carried_ == Carried::Heat)
        addEnthalpyInflow(*variable_.solutionMatrix, *opening.region, source_, valueAt);
    else
        addScalarInflow(*variable_.solutionMatrix, *opening.region, source_, valueAt);
}

// Heat ----------------------------------------------------------------------------------------------------------------

/// What a fan does not put into moving the air warms it.
void PathSource::takeFanHeat()
{
    const FaceRegion* outlet = object_.supplyComposite()->GetFirstFaceMember();
    const FixFlow* flow = outlet ? outlet->attribute<FixFlow>() : nullptr;
    if (const FanControl* fan = flow ? flow->fanControl() : nullptr)
        heat_.value = std::max(fan->power() - std::abs(fan->deltaP) * flow->flow, 0.0f);
}

// The outlet temperature of a heat load, which discharge() writes into each opening's environment, is the temperature of
// the air that enters the object, weighted by its heat capacity flow C, raised by the heat's own rise. After each
// solve of the temperature setSupplyTemperatures() writes the same into the supplies' environments from the field it
// has reached; the rise is the heat's (out - in), and not Q / C, since a thermal mass or a coil gives the air less or
// more than its power over the flow.
void PathSource::applyObjectHeat()
{
    const auto [inletTemperature, heatCapacityFlow] = intake_->overall();
    if (heatCapacityFlow == 0)
        return;
    if (object_.partType == PartType::Fan)
        takeFanHeat();

    const auto [density, massFlow] = intakeDensity_->overall();
    const float outletTemperature =
        heat_.outletTemperature({.heatCapacityFlow = heatCapacityFlow,
                                 .inletTemperature = inletTemperature,
                                 .density = density,
                                 .specificHeat = massFlow > 0 ? heatCapacityFlow / massFlow : 0});
    heat_.inTemperature = inletTemperature;
    heat_.outTemperature = outletTemperature;
    for (const PathOpening& opening : intake_->openings())
        if (opening.discharges())
            discharge(opening, outletTemperature, outletTemperature - inletTemperature);
}

/// Each supply has a heat of its own, as the servers in a cabinet do.
void PathSource::applySubRegionHeats()
{
    const std::vector<PathOpening>& openings = intake_->openings();
    const std::vector<float> arriving = intake_->arrivingValues(object_.HasCoupledReturnFlows());
    WeightedMean inlet, outlet;
    for (std::size_t i = 0; i < openings.size(); ++i) {
        Heat* heat = openings[i].isSupply ? openings[i].region->attribute<Heat>() : nullptr;
        AirStream air{(*wholeFlow_)[i].weight, arriving[i], 0, 0};
        if (!heat || !(air.heatCapacityFlow > 0))
            continue;
        if (const auto* environment = openings[i].region->attribute<Environment>()) {
            air.density = environment->ambientDensity();
            air.specificHeat = environment->material->specificHeatAt(air.inletTemperature);
        }
        heat->outTemperature = heat->outletTemperature(air);
        heat->inTemperature = air.inletTemperature;
        inlet.add(heat->inTemperature, air.heatCapacityFlow);
        outlet.add(heat->outTemperature, air.heatCapacityFlow);
        discharge(openings[i], heat->outTemperature, {});
    }

    // Air that flows backwards leaves through the returns.
    const auto outletOf = [](const Region& supply) {
        const Heat* heat = supply.attribute<Heat>();
        return heat ? std::optional(heat->outTemperature) : std::nullopt;
    };
    for (const PathOpening& opening : openings)
        if (!opening.isSupply && opening.discharges())
            if (const auto temperature = meanOverCoupling(opening.coupling(), outletOf))
                discharge(opening, *temperature, {});

    if (outlet.weight > 0) {
        heat_.inTemperature = inlet.mean();
        heat_.outTemperature = outlet.mean();
    }
}

// Moisture ------------------------------------------------------------------------------------------------------------

/// That of the air before the openings while nothing flows.
float PathSource::intakeDensity() const
{
    if (const float density = intakeDensity_->overall().value; density != 0)
        return density;
    DensityVariableModifier density(&variable_);
    return object_.PathMean(density, {}).value;
}

float PathSource::dischargedMoisture(const FixConcentration* control) const
{
    if (const auto* tower = dynamic_cast<const CoolingTowerHeat*>(&heat_))
        return static_cast<float>(Psychrometry::specificHumidityFromWetBulb(
            tower->airTemperatureOut, tower->wetBulbTemperatureOut, intakeDensity()));
    if (const auto* chiller = dynamic_cast<const ChillerHeat*>(&heat_))
        return static_cast<float>(chiller->moistureOut);
    if (const auto* exchanger = dynamic_cast<const A2AHXHeat*>(&heat_))
        return exchanger->moistureOut;

    const float intake = intake_->overall().value;
    switch (control ? control->option : Option::Coupled) {
    case Option::Coupled: return intake;
    case Option::CoupledAlternative: return moistureAfterCoil(intake, heat_, control->dewPoint, intakeDensity());
    case Option::FixedValue:
    case Option::Controlled:
        return static_cast<float>(
            Psychrometry::humidityFromRelative(control->fixedValue(variable_), heat_.outTemperature, intakeDensity()));
    default: return 0;
    }
}

void PathSource::applyMoisture()
{
    const FixConcentration* control = humiditySourceOf(object_);
    const float moisture = dischargedMoisture(control);
    const auto patternShift = !control || control->option == Option::Coupled ? std::optional(0.0f) : std::nullopt;
    for (const PathOpening& opening : intake_->openings()) {
        if (!opening.discharges())
            continue;
        const FixConcentration* own = !control && opening.isSupply ? humiditySourceOf(*opening.region) : nullptr;
        const float added = own && own->option == Option::AddedValue ? own->fixedValue(variable_) : 0;
        discharge(opening, moisture + added, patternShift);
    }
}

// Species -------------------------------------------------------------------------------------------------------------

/// For each opening, the concentration that arrives there inside the object.
std::vector<float> PathSource::mixedSpecies() const
{
    const std::vector<PathOpening>& openings = intake_->openings();
    if (heat_.dataType != HeatDataType::SubRegionHeat || !object_.HasCoupledReturnFlows())
        return intake_->arrivingValues(false);

    std::vector<float> values = intake_->coupledValues();
    NullVariableModifier plain(&variable_);
    const auto intakeOf = [&](Region& supply) {
        return std::optional(supply.EvaluateMonitor(plain, intakeByMass).value);
    };
    for (std::size_t i = 0; i < openings.size(); ++i)
        if (!openings[i].isSupply && openings[i].discharges())
            values[i] = meanOverCoupling(openings[i].coupling(), intakeOf).value_or(0);
    return values;
}

void PathSource::applySpecies()
{
    const std::vector<PathOpening>& openings = intake_->openings();
    const std::optional<float> fixed = fixedConcentration(object_, variable_);
    const std::vector<float> arriving = fixed ? std::vector<float>(openings.size(), *fixed) : mixedSpecies();
    const float transmission = filterTransmission(speciesSourceOf(object_, variable_));
    for (std::size_t i = 0; i < openings.size(); ++i) {
        if (!openings[i].discharges())
            continue;
        const std::optional<float> own = fixedConcentration(*openings[i].region, variable_);
        discharge(openings[i], own.value_or(transmission * arriving[i]),
                  !own && transmission == 1 ? std::optional(0.0f) : std::nullopt);
    }
}

} // namespace Ventrix
