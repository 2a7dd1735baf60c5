#include "Ventrix/Attributes/Heat/ACUCooling.h"

#include "Ventrix/Attributes/Controls/Controller.h"
#include "Ventrix/Attributes/Controls/CurveControl.h"
#include "Ventrix/Attributes/Controls/ValueControl.h"
#include "Ventrix/Attributes/Flow/FixConcentration.h"
#include "Ventrix/Attributes/Heat/ChilledWater.h"
#include "Ventrix/Attributes/Heat/IndirectAirCoolingStages.h"
#include "Ventrix/Regions/Region.h"
#include "Ventrix/Regions/RegionCoupling.h"

#include <algorithm>
#include <cmath>

namespace Ventrix {

namespace {

/// J/(m³ K) of the air of a logical circuit.
constexpr double logicalAirHeatCapacity = 1.19 * 1006;
/// A smaller measured load does not restart the controller.
constexpr double leastRestartOutput = 0.01;

/// The capacity at `ratio` times the rated air flow, for a coil whose rated effectiveness is 0.7 and whose air side
/// holds half its resistance.
float powerLawFlowFactor(float ratio)
{
    constexpr float ratedEffectiveness = 0.7f;
    const float relativeConductance = 2 / (std::pow(ratio, -0.8f) + 1);
    return (1 - std::pow(1 - ratedEffectiveness, relativeConductance)) / ratedEffectiveness;
}

/// The greatest demand that a controller can make through its response curve.
float greatestDemand(const CurveControl* response)
{
    if (!response || response->curve.empty())
        return 1;
    return std::min(1.0f, std::ranges::max(response->curve.points(), {}, &CurvePoint::y).y);
}

float outputForDemand(const CurveControl* response, float demand)
{
    return response ? response->curve.inverse(demand) : demand;
}

} // namespace

double ACUCooling::resultValue(int result) const
{
    return result == 0 ? inTemperature : result == 1 ? outTemperature : 0;
}

bool ACUCooling::equals(const RegionAttribute& other) const
{
    using A = ACUCooling;
    return sameMembers(
               *this, other, &A::maxPowerOption, &A::flowOption, &A::unitFan, &A::externalFan, &A::netCoolingSpec,
               &A::minimumTemperature, &A::maxPower, &A::maxPowerCurve, &A::airAirEffectiveness,
               &A::internalReferenceFlow, &A::externalReferenceFlow, &A::externalMaximumFlow, &A::externalTemperature,
               &A::externalHumidity, &A::adiabaticWaterTemperature, &A::adiabaticMaxWaterFlow, &A::adiabaticEfficiency,
               &A::logicalFlowRate, &A::logicalHeatLoad, &A::externalHeatAddition, &A::hasDxHeatRejection, &A::dxCop) &&
           RegionAttribute::equals(other);
}

float ACUCooling::coolantTemperature() const
{
    if (networkCoupled)
        return networkCoolantTemperature;
    const auto* system = find<ChilledWater>(chilledWaterIndex);
    const auto* offset = find<ValueControl>(coolantOffsetControl);
    return (system ? system->systemTemperature : referenceCoolantTemperature) + (offset ? offset->value() : 0);
}

float ACUCooling::coolantOutletTemperature() const
{
    const float flow = coolantCapacityFlow(coolantFlow);
    return coolantTemperature() + (flow != 0 ? heatToCoolantValue / flow : 0);
}

float ACUCooling::demand() const
{
    const Controller* driver = controller();
    return driver ? curveValueOr(controllerResponseCurve, driver->currentOutput, driver->currentOutput) : 1;
}

float ACUCooling::coilShareOf(float demand) const
{
    return adiabaticThreshold < 1 ? (demand - adiabaticThreshold) / (1 - adiabaticThreshold) : 0;
}

float ACUCooling::valvePosition() const
{
    return coilShareOf(demand());
}

float ACUCooling::maximumPower(float coilOnTemperature) const
{
    if (maxPowerOption != MaxPowerOption::Curve)
        return maxPower;
    // The curve holds at the reference coolant temperature.
    const float coolantShift = coolantTemperature() - referenceCoolantTemperature;
    return curveValueOr(maxPowerCurve, coilOnTemperature - coolantShift, maxPower);
}

float ACUCooling::coolingCapacity(const AirStream& coilOn) const
{
    const float capacity = maximumPower(coilOn.inletTemperature) * dllFactor(coolantFlowControl);
    if (coilOn.heatCapacityFlow <= 0 || referenceFlow <= 0)
        return capacity;
    const float ratio = coilOn.heatCapacityFlow / referenceFlow;
    switch (flowOption) {
    case FlowOption::PowerLaw: return capacity * powerLawFlowFactor(ratio);
    case FlowOption::Curve: return capacity * curveFactor(flowCurve, ratio);
    default: return capacity;
    }
}

float ACUCooling::capacityWithIndirect(const AirStream& air)
{
    const float indirect = hasIndirectCooling() && air.heatCapacityFlow > 0 ? indirectCooling(air, 1) : 0;
    return indirect + coolingCapacity({air.heatCapacityFlow, air.heatedBy(indirect)});
}

float ACUCooling::indirectCooling(const AirStream& air, float demand)
{
    // A rising demand first raises the outside flow, and then the spray.
    const float flowFraction = airAirThreshold > 0 ? std::min(1.0f, demand / airAirThreshold) : 1;
    const float sprayFraction =
        airAirThreshold < adiabaticThreshold
            ? std::clamp((demand - airAirThreshold) / (adiabaticThreshold - airAirThreshold), 0.0f, 1.0f)
            : 0;
    externalAirFlow = flowFraction * curveFactor(transientExternalFlowCurve) * externalMaximumFlow;
    externalAirInTemperature = curveValueOr(externalTemperatureCurve, 0, externalTemperature);
    externalAirInHumidity = curveValueOr(externalHumidityCurve, 0, externalHumidity);

    AirStream fluid = projectFluid();
    fluid.heatCapacityFlow = air.heatCapacityFlow;
    const IndirectAirCoolingStages stages{.stageCount = wetStages,
                                          .effectiveness = airAirEffectiveness,
                                          .internal = {.flow = fluid.volumeFlow(),
                                                       .referenceFlow = internalReferenceFlow,
                                                       .density = fluid.density,
                                                       .specificHeat = fluid.specificHeat,
                                                       .inletTemperature = air.inletTemperature},
                                          .external = {.flow = externalAirFlow,
                                                       .referenceFlow = externalReferenceFlow,
                                                       .density = fluid.density,
                                                       .specificHeat = fluid.specificHeat,
                                                       .inletTemperature = externalAirInTemperature},
                                          .externalInletHumidity = externalAirInHumidity,
                                          .adiabaticFraction = sprayFraction * curveFactor(transientAdiabaticCurve),
                                          .evaporatorEfficiency = adiabaticEfficiency,
                                          .waterFlow = adiabaticMaxWaterFlow,
                                          .waterTemperature = adiabaticWaterTemperature};
    const IndirectAirCoolingStages::Result result = stages.solve();

    externalAirInWetBulb = stages.externalInletWetBulb();
    externalCoilAirOnTemperature = result.meanExternalTemperature;
    externalCoilAirOnHumidity = result.meanExternalHumidity;
    externalAirOutTemperature = result.externalOutletTemperature;
    externalAirOutHumidity = result.externalOutletHumidity;
    externalAirOutWetBulb = result.externalOutletWetBulb;
    waterEvaporated = result.waterEvaporated;
    return result.heat;
}

void ACUCooling::updateFanPower(float heatCapacityFlow, bool applyOffset)
{
    fanPower = unitFan.power(heatCapacityFlow, context()) * dllFactor(fanPowerControl);
    if (applyOffset)
        fanPower *= curveFactor(offsetMultiplierCurve);
    heatDissipation = fanPower;
}

float ACUCooling::outletTemperature(const AirStream& air)
{
    AirStream fluid = projectFluid();
    fluid.heatCapacityFlow = air.heatCapacityFlow;
    airFlowRate = usesLogicalHeatLoad() ? logicalFlowRate : fluid.volumeFlow();
    airInTemperature = air.inletTemperature;
    updateFanPower(air.heatCapacityFlow, true);

    if (dataType == HeatDataType::SupplyTemperature && !isTransient() && !networkCoupled && !hasIndirectCooling())
        meetSetPoint(air);
    else
        followDemand(air);
    // A net rating keeps the fan's heat out of the air, so the coolant takes it, also when the unit meets a set
    // point: left out there, the fan's power would vanish from the balance of air and coolant.
    if (netCoolingSpec)
        heatToCoolantValue += heatDissipation;

    limitSupplyTemperature(air);
    updateExternalCoupling();
    return outTemperature;
}

/// A steady run needs no control loop: the unit cools as much as its set point asks, and tells its controller.
void ACUCooling::meetSetPoint(const AirStream& air)
{
    Controller* driver = controller();
    const auto* response = find<CurveControl>(controllerResponseCurve);
    const float setPoint = driver ? driver->setPoint : outTemperature;
    const float capacity = coolingCapacity(air);
    const float coldest = air.heatedBy(fanHeatToAir() + capacity * greatestDemand(response));
    outTemperature = std::min(air.heatedBy(fanHeatToAir()), std::max(setPoint, coldest));
    const float needed = (outTemperature - air.inletTemperature) * air.heatCapacityFlow - fanHeatToAir();

    coilAirOnTemperature = air.inletTemperature;
    indirectCoolingHeat = 0;
    mechanicalCooling = air.heatCapacityFlow > 0 ? std::min(needed, 0.0f) : 0;
    heatToCoolantValue = -mechanicalCooling;

    float fraction = 1;
    if (driver && capacity < 0) {
        fraction = mechanicalCooling / capacity;
        driver->currentOutput = outputForDemand(response, fraction);
        if (std::vector<float>& outputs = driver->history()->values.front(); !outputs.empty())
            outputs.back() = 100 * driver->currentOutput;
    }
    coolantFlow = requiredCoolantFlow(air, capacity, fraction) * dllFactor(coolantFlowControl);
}

void ACUCooling::followDemand(const AirStream& air)
{
    float fraction = demand();
    indirectCoolingHeat = 0;
    if (hasIndirectCooling()) {
        indirectCoolingHeat = indirectCooling(air, fraction);
        fraction = std::max(0.0f, coilShareOf(fraction));
    }
    coilAirOnTemperature = air.heatedBy(indirectCoolingHeat);
    const AirStream coilOn{air.heatCapacityFlow, coilAirOnTemperature};

    float cooling = 0;
    if (networkCoupled) {
        cooling = networkCooling(coilOn);
    } else {
        const float capacity = coolingCapacity(coilOn);
        cooling = capacity * fraction;
        coolantFlow = requiredCoolantFlow(coilOn, capacity, fraction) * dllFactor(coolantFlowControl);
    }
    // Without air through it the coil cools nothing: its capacity would otherwise reach the coolant as heat that the
    // room never lost, and the balance of the two would not close.
    if (air.heatCapacityFlow <= 0)
        cooling = 0;
    heatToCoolantValue = -cooling;
    mechanicalCooling = isTransient() && air.heatCapacityFlow > 0 ? transientCooling(coilOn, cooling) : cooling;
    outTemperature = air.heatedBy(mechanicalCooling + indirectCoolingHeat + fanHeatToAir());
    if (hasIndirectCooling())
        addHeatToExternalAir();
}

void ACUCooling::limitSupplyTemperature(const AirStream& air)
{
    float supply = std::max(minimumTemperature, outTemperature);
    if (!isTransient())
        supply = std::max(coolantTemperature(), supply);
    const float forgone = (supply - outTemperature) * air.heatCapacityFlow;
    airOutTemperature = outTemperature = supply;
    netCooling = value = (supply - air.inletTemperature) * air.heatCapacityFlow;
    mechanicalCooling = std::min(mechanicalCooling + forgone, 0.0f);
    heatToCoolantValue -= forgone;
}

float ACUCooling::externalCapacityFlow() const
{
    const AirStream fluid = projectFluid();
    return fluid.density * fluid.specificHeat * externalAirFlow;
}

void ACUCooling::addHeatToExternalAir()
{
    const float flow = externalCapacityFlow();
    // With no outside air there is neither fan nor rejected heat: the figures of an earlier iteration are cleared
    // rather than left standing in the results.
    if (flow == 0) {
        dxHeatRejection = externalFanPercentage = externalFanPower = 0;
        return;
    }
    dxHeatRejection = hasDxHeatRejection && dxCop > 0 ? -(1 + 1 / dxCop) * mechanicalCooling : 0;
    externalFanPercentage = 100 * (externalFan.referenceFlow > 0 ? flow / externalFan.referenceFlow : 1);
    externalFanPower = externalFan.power(flow, context());
    externalAirOutTemperature += (externalHeatAddition + dxHeatRejection + externalFanPower) / flow;
}

/// Hands the heat and the humidity of the outside air to the object that exhausts it.
void ACUCooling::updateExternalCoupling() const
{
    const auto* coupling = find<RegionCoupling>(externalHeatCoupling);
    const Region* exhaust = coupling ? coupling->coupledRegion(0) : nullptr;
    if (!exhaust || !exhaust->asComposite())
        return;
    if (Heat* heat = exhaust->attribute<Heat>()) {
        heat->dataType = HeatDataType::HeatLoad;
        heat->value = externalCapacityFlow() * (externalAirOutTemperature - externalAirInTemperature);
    }
    if (FixConcentration* humidity = exhaust->FindFixConcentration(static_cast<int>(FixConcentration::Type::Humidity)))
        humidity->value = externalAirOutHumidity;
}

float ACUCooling::setMeasuredTemperatures(const MeasuredAir& air)
{
    MeasuredAir measured = air;
    if (usesLogicalHeatLoad()) {
        measured.heatGain = logicalHeatLoad;
        measured.heatCapacityFlow = logicalCapacityFlow();
        measured.outletTemperature = airOutTemperature = logicalSupplyTemperature;
        measured.inletTemperature = airInTemperature = logicalReturnTemperature;
        airFlowRate = logicalFlowRate;
    }
    Heat::setMeasuredTemperatures(measured);
    value = measured.heatGain;
    if (isTransient() && coilTemperatures.empty())
        previousCoilTemperatures = coilTemperatures = std::vector<double>(coilSections, coolantTemperature());
    if (measured.skipFollowUp)
        return inTemperature;

    // The controller and the coil start from the load that the unit carries.
    const AirStream returnAir{measured.heatCapacityFlow, measured.inletTemperature};
    const float capacity = capacityWithIndirect(returnAir);
    if (!(std::abs(capacity) > 0))
        return inTemperature;
    updateFanPower(returnAir.heatCapacityFlow, false);
    const float fraction = (measured.heatGain - fanHeatToAir()) / capacity;
    if (Controller* driver = controller(); driver && !networkCoupled && !hasIndirectCooling()) {
        const float output = outputForDemand(find<CurveControl>(controllerResponseCurve), fraction);
        if (output >= leastRestartOutput) {
            driver->resetOutput = std::min(output, 1.0f);
            driver->resetPending = true;
        }
    }
    updateCoilTemperatures(returnAir, capacity, fraction);
    return inTemperature;
}

float ACUCooling::logicalCapacityFlow() const
{
    return static_cast<float>(logicalFlowRate * logicalAirHeatCapacity);
}

void ACUCooling::updateLogicalOperation()
{
    if (!usesLogicalHeatLoad())
        return;
    const float flow = logicalCapacityFlow();
    inTemperature = flow > 0 ? airOutTemperature + logicalHeatLoad / flow : airInTemperature;
    outletTemperature({flow, inTemperature});
}

void ACUCooling::reportCoolingCapacity(float heatCapacityFlow, float returnTemperature)
{
    const AirStream air = usesLogicalHeatLoad() ? AirStream{logicalCapacityFlow(), airInTemperature}
                                                : AirStream{heatCapacityFlow, returnTemperature};
    Controller* driver = controller();
    if (!driver || !(air.heatCapacityFlow > 0))
        return;
    const float capacity = capacityWithIndirect(air);
    driver->setGainEstimate(*this, -capacity / air.heatCapacityFlow, std::abs(capacity));
}

} // namespace Ventrix
