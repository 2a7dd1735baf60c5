#include "Ventrix/Attributes/Materials/TemperatureDependentProperty.h"

#include "Ventrix/Attributes/AttributeLists.h"

#include <algorithm>
#include <cmath>

namespace Ventrix {

namespace {

/// Before the properties had curves: a heading, an option that never had an effect, and the value.
void describeConstant(Record r, float& value, std::string_view error)
{
    r.heading("");
    r.heading("");
    r.scanned("Value=", error, value);
}

} // namespace

CurveControl* TemperatureDependentProperty::curveControl() const
{
    return context ? context->find<CurveControl>(curveIndex) : nullptr;
}

void TemperatureDependentProperty::updateCurveInput()
{
    CurveControl* control = curveControl();
    if (control)
        sample_ = control->sample();
    sampledCurve_ = control;
}

float TemperatureDependentProperty::curveValueAt(float temperature) const
{
    if (sampledCurve_ && sampledCurve_->index == curveIndex)
        return baseValue * sampledCurve_->valueAt(sample_, temperature);
    const CurveControl* control = curveControl();
    return control ? baseValue * control->valueWithoutMeasuring(temperature) : baseValue;
}

const Curve* TemperatureDependentProperty::curvePoints() const
{
    const CurveControl* control = curveControl();
    return control ? &control->curve : nullptr;
}

void TemperatureDependentProperty::setCurvePoints(Curve points, AttributeLists& lists)
{
    if (curveIndex < 0) {
        auto& control = lists.emplace<CurveControl>();
        control.controlVariable.lookupType = LookupType::Fixed;
        curveIndex = control.index;
    }
    if (auto* control = lists.find<CurveControl>(curveIndex))
        control->curve = std::move(points);
}

bool TemperatureDependentProperty::equals(const TemperatureDependentProperty& other) const
{
    return baseValue == other.baseValue && curveIndex == other.curveIndex;
}

bool TemperatureDependentProperty::nearlyEquals(const TemperatureDependentProperty& other, float tolerance) const
{
    if (curveIndex != other.curveIndex)
        return false;
    return baseValue == other.baseValue ||
           std::abs(baseValue - other.baseValue) / std::max(baseValue, other.baseValue) < tolerance;
}

void TemperatureDependentProperty::describeWithCurve(Record r, const std::string& label)
{
    r.heading(label);
    r.indented(6).scanned("Value=", "Error reading " + label + " value!\n", baseValue);
    // The message keeps the spelling by which the readers of the solver's output know it.
    r.indented(6).scanned("TemperatureMultiplier=", "Error reading " + label + " temprature curve!\n", curveIndex);
}

void SpecificHeat::describe(Record r)
{
    describeConstant(r.before(7), baseValue, "Error reading specific heat value!\n");
    describeWithCurve(r.since(7), "Specific Heat");
}

void Viscosity::describe(Record r)
{
    describeConstant(r.before(12), baseValue, "Error reading viscosity value!\n");
    describeWithCurve(r.since(12), "Laminar Viscosity");
}

void ElectricalConductivity::describe(Record r)
{
    describeWithCurve(r, "Electrical Conductivity");
}

} // namespace Ventrix
