// What a cooling unit asks of its coil. Where no coil can meet the unit's rating, cooling is taken as proportional to
// the coolant flow.

#include "Ventrix/Attributes/Heat/ACUCooling.h"
#include "Ventrix/Attributes/Heat/CoolingCoil.h"

#include <algorithm>
#include <numeric>
#include <stdexcept>

namespace Ventrix {

namespace {

constexpr int sectionsForCoolantFlow = 100;

float meanOf(const std::vector<double>& temperatures)
{
    return static_cast<float>(std::reduce(temperatures.begin(), temperatures.end()) / std::ssize(temperatures));
}

} // namespace

CoilPerformance ACUCooling::performanceData(const AirStream& coilOn) const
{
    return {.heat = -maximumPower(coilOn.inletTemperature),
            .temperatureDifference = coilOn.inletTemperature - coolantTemperature(),
            .airFlow = flowOption != FlowOption::None ? referenceFlow : coilOn.heatCapacityFlow,
            .coolantFlow = coolantCapacityFlow(maxCoolantFlow)};
}

float ACUCooling::requiredCoolantFlow(const AirStream& coilOn, float capacity, float fraction) const
{
    const float proportional = fraction * maxCoolantFlow;
    const CoilPerformance rating = performanceData(coilOn);
    if (!rating.isValid())
        return proportional;
    try {
        const CoolingCoil coil(rating, sectionsForCoolantFlow);
        const double flow =
            coil.GetOperatingC2(-fraction * capacity, rating.temperatureDifference, coilOn.heatCapacityFlow);
        return std::min(static_cast<float>(flow) / coolantCapacityFlow(1), maxCoolantFlow);
    } catch (const std::runtime_error&) {
        return proportional;
    }
}

float ACUCooling::networkCooling(const AirStream& coilOn) const
{
    const CoilPerformance rating = performanceData(coilOn);
    if (coilOn.heatCapacityFlow == 0 || coolantFlow == 0 || rating.temperatureDifference == 0)
        return 0;
    try {
        return static_cast<float>(-CoolingCoil(rating, coilSections)
                                       .coilHeatAtFlows(rating.temperatureDifference, coilOn.heatCapacityFlow,
                                                        coolantCapacityFlow(coolantFlow)));
    } catch (const std::runtime_error&) {
        return maxCoolantFlow > 0 ? static_cast<float>(-rating.heat) * std::min(1.0f, coolantFlow / maxCoolantFlow) : 0;
    }
}

/// Redoes the present time step from the coil temperatures at its start, and sets the heat to the coolant.
float ACUCooling::transientCooling(const AirStream& coilOn, float steadyCooling)
{
    const float multiplier = transientFactor();
    const auto withoutThermalMass = [&] {
        heatToCoolantValue = -multiplier * steadyCooling;
        return multiplier * steadyCooling;
    };
    if (dllFactor(coolantFlowControl) * maxCoolantFlow == 0)
        return withoutThermalMass();

    coilTemperatures = previousCoilTemperatures;
    if (coilTemperatures.empty())
        return heatToCoolantValue = 0;
    const CoilPerformance rating = performanceData(coilOn);
    const CoilStreams streams{.airTemperature = coilOn.inletTemperature,
                              .coolantTemperature = coolantTemperature(),
                              .airFlow = coilOn.heatCapacityFlow,
                              .coolantFlow = multiplier * coolantCapacityFlow(coolantFlow)};
    try {
        const CoolingCoil coil(rating, static_cast<int>(coilTemperatures.size()));
        const CoilHeats heats = coil.GetTransientQ(streams, coilHeatCapacity, context()->timeStep(), coilTemperatures);
        heatToCoolantValue = static_cast<float>(heats.toCoolant);
        return static_cast<float>(-heats.fromAir);
    } catch (const std::runtime_error&) {
        return withoutThermalMass();
    }
}

/// Starts a transient run from the coil's steady state at that fraction of the unit's capacity.
void ACUCooling::updateCoilTemperatures(const AirStream& air, float capacity, float fraction)
{
    const float share = coilShareOf(fraction);
    if (air.heatCapacityFlow > 0 && share > 0 && isTransient() && maxCoolantFlow > 0) {
        const CoilPerformance rating = performanceData(air);
        const float coolant = coolantTemperature();
        try {
            coilTemperatures = rating.isValid() ? CoolingCoil(rating, coilSections)
                                                      .steadyCoilTemperatures(-share * capacity, air.inletTemperature,
                                                                              coolant, air.heatCapacityFlow)
                                                : std::vector<double>(coilSections, coolant);
            coilTemperature = meanOf(coilTemperatures);
        } catch (const std::runtime_error&) {
            // No steady state carries that load: the coil keeps its temperatures.
        }
    }
    previousCoilTemperatures = coilTemperatures;
}

void ACUCooling::endTimeStep()
{
    if (maxCoolantFlow == 0 || !isTransient() || coilTemperatures.empty())
        return;
    previousCoilTemperatures = coilTemperatures;
    coilTemperature = meanOf(coilTemperatures);
}

} // namespace Ventrix
