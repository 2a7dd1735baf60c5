#include "Ventrix/Exchange/Views/AttributeViews.h"

#include "Ventrix/Attributes/AttributeLists.h"
#include "Ventrix/Attributes/Controls/Controller.h"
#include "Ventrix/Attributes/Controls/CurveControl.h"
#include "Ventrix/Attributes/Controls/ValueControl.h"
#include "Ventrix/Attributes/Flow/Environment.h"
#include "Ventrix/Attributes/Heat/ACUCooling.h"
#include "Ventrix/Attributes/Heat/HeatExchanger.h"
#include "Ventrix/Exchange/Model/ShortcutAttribute.h"
#include "Ventrix/ModelContext.h"
#include "Ventrix/Monitors/Sensor.h"
#include "Ventrix/Regions/Region.h"
#include "Ventrix/Variables/Variable.h"

#include <cmath>

namespace SolverInterface {

using namespace Ventrix;

namespace {

constexpr float percent = 100;

float outputPercentage(const Controller& controller)
{
    return controller.currentOutput * percent;
}

float evaluated(CurveControl& control)
{
    return control.evaluate();
}

/// The boundary sources took their values from the environment when they were made, and do not look at it again.
void prescribe(Environment& environment, const std::string& variableName, float value)
{
    environment.setValue(variableName, value);
    Variable* variable = environment.context()->findVariable(variableName);
    if (!variable)
        return;
    for (BndrySource& source : variable->boundarySources) {
        const bool takesEnvironment = source.kind == RegionAttributeType::FixFlow ||
                                      source.kind == RegionAttributeType::FixPressure ||
                                      source.kind == RegionAttributeType::Environment;
        if (takesEnvironment && source.region->attribute<Environment>() == &environment) {
            source.coefficient = environment.variableConditionWeight(*variable);
            source.value = value;
            source.curve = nullptr;
            source.control = nullptr;
        }
    }
}

} // namespace

void SolverRegionAttribute::attach(const EntityCollection& entities, SolveState& solve)
{
    solverObject_ = solve.model.attributes().find(regAttrType, regAttrNumber);
    reference.resolve(entities);
    resolveAttributes();
}

void SolverRegionAttribute::describe(ExchangeRecord& r)
{
    r.enumeration("RegAttrType", regAttrType);
    r.value("RegAttrNumber", regAttrNumber);
    r.wrapped("Attribute", [&] { reference.describe(r); });
    if (r.reading())
        resolveAttributes();
}

bool SolverRegionAttribute::operator==(const SolverRegionAttribute& other) const
{
    return regAttrType == other.regAttrType && regAttrNumber == other.regAttrNumber && reference == other.reference;
}

template <class T, class Get>
void SolverRegionAttribute::publish(Slot slot, Get get, Indexes indexes) const
{
    T* object = solverObject<T>();
    if (slot)
        slot.write(object ? std::invoke(get, *object) : NAN, indexes);
}

// ---- Controller

void SolverController::resolveAttributes()
{
    gain_ = reference.findBelow("Controller Gain");
    gainScaling_ = reference.findBelow("Gain Scaling Factor");
    output_ = reference.findBelow("Controller Output");
    smoothing_ = reference.findBelow("Smoothing Factor");
    error_ = reference.findBelow("Controller Error");
    input_ = reference.findBelow("Controller Input");
    deadBand_ = reference.findBelow("Dead Band");
    setPoint_ = reference.findBelow("Setpoint");
    gainOverride_ = reference.findBelow("Controller Gain Override");
    outputOverride_ = reference.findBelow("Controller Output Override");
}

void SolverController::publishReadings(Indexes indexes) const
{
    publish<Controller>(error_, &Controller::currentError, indexes);
    publish<Controller>(
        input_, [](Controller& c) { return c.controlSensors.value(*c.context()); }, indexes);
}

void SolverController::takeInputs(int setPointIndex, Indexes echoedAt) const
{
    auto* controller = solverObject<Controller>();
    if (!controller)
        return;
    deadBand_.take(controller->deadBand, setPointIndex);
    setPoint_.take(controller->setPoint, setPointIndex);
    smoothing_.take(controller->smoothingFactor);
    if (controller->manualGainUpdate) {
        if (gainOverride_.take(controller->currentGain))
            gain_.write(controller->currentGain, echoedAt);
        gainScaling_.take(controller->gainScalingFactor);
    }
    if (float percentage = 0; controller->manualUpdate && outputOverride_.take(percentage)) {
        controller->currentOutput = percentage / percent;
        output_.write(percentage, echoedAt);
    }
}

void SolverController::onStart(Phase phase, bool)
{
    if (phase == Phase::BeforeHandler) {
        publish<Controller>(gain_, &Controller::currentGain, atStart);
        publish<Controller>(gainScaling_, &Controller::gainScalingFactor, atStart);
        publish<Controller>(
            output_, [](Controller& c) { return c.resetOutput * percent; }, atStart);
        publish<Controller>(smoothing_, &Controller::smoothingFactor, atStart);
        return publishReadings(atStart);
    }
    takeInputs(ValueIndex::Final, atStart);
    constexpr float leastFirstOutput = 0.01f;
    auto* controller = solverObject<Controller>();
    if (controller && controller->manualUpdate && outputOverride_ && controller->currentOutput >= leastFirstOutput) {
        controller->resetOutput = std::min(controller->currentOutput, 1.0f);
        controller->resetPending = true;
    }
}

void SolverController::onControllerUpdate(Phase phase)
{
    if (phase == Phase::AfterHandler)
        return takeInputs(ValueIndex::Current, atCurrent);
    const auto* controller = solverObject<Controller>();
    if (!controller || !controller->manualGainUpdate) {
        publish<Controller>(gain_, &Controller::currentGain, atCurrent);
        publish<Controller>(gainScaling_, &Controller::gainScalingFactor, atCurrent);
    }
    if (!controller || !controller->manualUpdate)
        publish<Controller>(output_, outputPercentage, atCurrent);
    publishReadings(atCurrent);
}

void SolverController::onStepEnd(Phase phase)
{
    if (phase != Phase::BeforeHandler)
        return;
    publish<Controller>(gain_, &Controller::currentGain, atStepEnd);
    publish<Controller>(output_, outputPercentage, atStepEnd);
    publishReadings(atStepEnd);
}

// ---- Sensor

void SolverSensor::resolveAttributes()
{
    value_ = followShortcuts(reference.findBelow("Sensor Value"));
    override_ = followShortcuts(reference.findBelow("Sensor Override"));
}

bool SolverSensor::isExternal() const
{
    const auto* sensor = solverObject<Sensor>();
    return sensor && sensor->dataType == SensorDataType::External;
}

void SolverSensor::onStart(Phase phase, bool)
{
    onStepStart(phase);
    if (phase == (isExternal() ? Phase::AfterHandler : Phase::BeforeHandler))
        publish<Sensor>(value_, &Sensor::currentValue, atStart);
}

void SolverSensor::onStepStart(Phase phase)
{
    if (phase == Phase::AfterHandler && isExternal())
        override_.take(solverObject<Sensor>()->currentValue);
}

void SolverSensor::onStepEnd(Phase phase)
{
    if (phase == Phase::BeforeHandler)
        publish<Sensor>(value_, &Sensor::currentValue, atStepEnd);
}

// ---- Cooling unit

void SolverACUCooling::resolveAttributes()
{
    temperatureOut_ = reference.findBelow("Coolant Temperature Out");
}

void SolverACUCooling::onStart(Phase, bool)
{
    publish<ACUCooling>(temperatureOut_, &ACUCooling::coolantTemperature, atStart);
}

void SolverACUCooling::onStepEnd(Phase phase)
{
    if (phase == Phase::BeforeHandler)
        publish<ACUCooling>(temperatureOut_, &ACUCooling::coolantOutletTemperature, atStepEnd);
}

// ---- Heat exchanger

void SolverHeatExchanger::resolveAttributes()
{
    flowRate_ = reference.findBelow("Fixed Coolant Flow Rate");
    if (!flowRate_)
        flowRate_ = reference.findBelow("Maximum Coolant Flow Rate");
    temperature_ = reference.findBelow("Coolant Temperature");
    temperatureOut_ = reference.findBelow("Coolant Temperature Out");
}

void SolverHeatExchanger::onStart(Phase phase, bool)
{
    if (phase == Phase::BeforeHandler)
        publish<HeatExchanger>(temperatureOut_, &HeatExchanger::coolantOutletTemperature, atStart);
    onStepStart(phase);
}

void SolverHeatExchanger::onStepStart(Phase phase)
{
    auto* exchanger = solverObject<HeatExchanger>();
    if (phase != Phase::AfterHandler || !exchanger)
        return;
    if (float volumeFlow = 0; flowRate_.take(volumeFlow))
        exchanger->coolantFlowRate = volumeFlow * exchanger->coolantDensity;
    temperature_.take(exchanger->coolantInletTemperature);
}

void SolverHeatExchanger::onStepEnd(Phase phase)
{
    if (phase == Phase::BeforeHandler)
        publish<HeatExchanger>(temperatureOut_, &HeatExchanger::coolantOutletTemperature, atStepEnd);
}

// ---- Curve and value controls

void SolverCurveControl::onStart(Phase phase, bool)
{
    if (phase == Phase::BeforeHandler)
        publish<CurveControl>(reference.resolved, evaluated, atStart);
}

void SolverCurveControl::onStepEnd(Phase phase)
{
    if (phase == Phase::BeforeHandler)
        publish<CurveControl>(reference.resolved, evaluated, {ValueIndex::IterationStart});
}

void SolverValueControl::onStepStart(Phase phase)
{
    auto* control = solverObject<ValueControl>();
    float value = 0;
    if (phase != Phase::AfterHandler || !control || !Slot(reference.resolved).take(value))
        return;
    if (transformation)
        value = transformation->product().apply(value);
    if (std::isfinite(value))
        control->setting = value;
}

void SolverValueControl::describe(ExchangeRecord& r)
{
    SolverRegionAttribute::describe(r);
    auto transforms = static_cast<bool>(transformation);
    r.value("HasSetTransformation", transforms);
    if (transforms)
        r.product<SolverExchange::Transformations::Family>("TransformationType", transformation);
    else
        transformation.reset();
}

bool SolverValueControl::operator==(const SolverValueControl& other) const
{
    return SolverRegionAttribute::operator==(other) && transformation == other.transformation;
}

// ---- Environment

void SolverEnvironment::resolveAttributes()
{
    // Of several paths for one variable the last that exists counts.
    constexpr std::pair<const char*, const char*> sources[] = {{"Pressure", "Pressure.Pressure"},
                                                               {"Temperature", "Temperature.Temperature"},
                                                               {"Temperature", "Temperature.Heat Load Value"},
                                                               {"Temperature", "Temperature.Total Heat Load Value"},
                                                               {"X Velocity", "Velocity.X Velocity.X Velocity"},
                                                               {"Y Velocity", "Velocity.Y Velocity.Y Velocity"},
                                                               {"Z Velocity", "Velocity.Z Velocity.Z Velocity"},
                                                               {"Humidity", "Relative Humidity.Relative Humidity"}};
    values_.clear();
    const auto* environment = solverObject<Environment>();
    for (const auto& [variable, path] : sources)
        if (const Slot value = reference.findBelow(path); value && environment && environment->valueOf(variable))
            values_[variable] = value;
}

void SolverEnvironment::onStepStart(Phase phase)
{
    for (const auto& [variable, slot] : values_)
        if (float value = 0; phase == Phase::AfterHandler && slot.take(value))
            prescribe(*solverObject<Environment>(), variable, value);
}

} // namespace SolverInterface
