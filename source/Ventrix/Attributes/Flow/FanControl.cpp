#include "Ventrix/Attributes/Flow/FanControl.h"

#include "Ventrix/Attributes/Controls/Controller.h"
#include "Ventrix/Attributes/Controls/CurveControl.h"

#include <algorithm>
#include <cmath>

namespace Ventrix {

namespace {

/// The fan laws: flow goes with the speed, pressure with its square.
Curve derated(const Curve& flowOverPressure, float speedRatio)
{
    return flowOverPressure.scaled(speedRatio * speedRatio, speedRatio);
}

bool sameSensors(const SensorGroup& a, const SensorGroup& b)
{
    return a.valueType == b.valueType && std::ranges::equal(a.members, b.members, [](const auto& x, const auto& y) {
               return x.sensorIndex == y.sensorIndex && x.weight == y.weight;
           });
}

} // namespace

FanControl::FanControl() : RegionAttribute(listType, "FanControl") {}

bool FanControl::equals(const RegionAttribute& other) const
{
    using F = FanControl;
    return sameMembers(*this, other, &F::deratingType, &F::powerType, &F::deltaPSensorCurve, &F::temperatureCurve,
                       &F::powerCurve, &F::controllerIndex, &F::responseCurveIndex, &F::transientMultiplierCurve,
                       &F::dllMultiplierCurve, &F::temperatureControlType, &F::ratedSpeed, &F::fixedSpeed,
                       &F::ratedPower, &F::powerExponent) &&
           sameSensors(sensorGroup, static_cast<const F&>(other).sensorGroup) && RegionAttribute::equals(other);
}

void FanControl::resolveReferences()
{
    if (temperatureControlType == TemperatureControlType::Sensors && context())
        sensorGroup.checkMembers(*context());
}

Controller* FanControl::controller() const
{
    return find<Controller>(controllerIndex);
}

float FanControl::speedRatio()
{
    if (ratedSpeed > 0)
        fanSpeed = unscaledSpeed() * curveFactor(transientMultiplierCurve) * dllFactor(dllMultiplierCurve);
    return presentSpeedRatio();
}

float FanControl::unscaledSpeed()
{
    if (deratingType == DeratingType::FixedSpeed)
        return fixedSpeed;

    if (deratingType == DeratingType::TemperatureCurve && context()) {
        const bool sensed = temperatureControlType == TemperatureControlType::Sensors;
        operatingTemperature = sensed ? sensorGroup.value(*context()) : 0;
        if (auto* curve = find<CurveControl>(temperatureCurve)) {
            const float speed = curve->evaluate(operatingTemperature);
            operatingTemperature = curve->lastInput;
            return speed;
        }
        // With no curve to give a speed for the temperature the fan runs at its rated speed, as an underated fan
        // does, and the temperature kept is the one that was sensed.
    }
    if (const Controller* driver = deratingType == DeratingType::Controller ? controller() : nullptr) {
        const float output = driver->currentOutput;
        return ratedSpeed * (responseCurveIndex < 0 ? output : curveFactor(responseCurveIndex, output));
    }
    return ratedSpeed;
}

void FanControl::keepAsPrevious()
{
    previousDeltaP = deltaP;
    previousTotalDeltaP = totalDeltaP;
    previousFlowRate = flowRate;
}

void FanControl::measurePressureRise(CurveControl& curve)
{
    deltaP = curve.controlVariable.currentValue();
    totalDeltaP = curve.controlVariable.currentValue(/*exact=*/true);
}

float FanControl::deratedFlow(CurveControl& fanCurve)
{
    keepAsPrevious();
    const float ratio = speedRatio();
    measurePressureRise(fanCurve);
    fanCurve.lastInput = deltaP;
    const float flow = derated(fanCurve.curve, ratio).evaluate(deltaP);
    flowRate = std::abs(flow);
    return flow;
}

float FanControl::deratedSlope(const CurveControl& fanCurve) const
{
    return derated(fanCurve.curve, presentSpeedRatio()).slope(deltaP);
}

float FanControl::scaledFlow(float ratedFlow)
{
    if (auto* curve = find<CurveControl>(deltaPSensorCurve))
        measurePressureRise(*curve);
    keepAsPrevious();
    const float flow = speedRatio() * ratedFlow;
    flowRate = std::abs(flow);
    return flow;
}

float FanControl::power() const
{
    switch (powerType) {
    case PowerType::Rated: return ratedPower;
    case PowerType::SpeedExponent:
        return ratedSpeed != 0 ? ratedPower * std::pow(fanSpeed / ratedSpeed, powerExponent) : 0;
    case PowerType::Curve: {
        auto* curve = find<CurveControl>(powerCurve);
        return curve ? curve->evaluate(fanSpeed) : 0;
    }
    default: return 0;
    }
}

} // namespace Ventrix
