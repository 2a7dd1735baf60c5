#include "Ventrix/Attributes/Controls/CurveControl.h"

#include "Ventrix/Attributes/Controls/TransientCntrl.h"

#include <algorithm>
#include <cmath>

namespace Ventrix {

Curve buildHysteresisCurve(const Curve& curve, float hysteresis)
{
    std::vector<CurvePoint> points;
    for (std::size_t i = 0; i < curve.size(); ++i) {
        if (i > 1 && curve[i].x == curve[i - 1].x) {
            const float x = std::max(curve[i].x - hysteresis, points[points.size() - 2].x);
            points.back() = {x, curve.evaluate(x)};
            points.push_back({x, curve[i].y});
        }
        points.push_back(curve[i]);
    }
    Curve branch;
    for (const CurvePoint& point : points)
        branch.append(point.x, point.y);
    return branch;
}

float CurveControl::evaluate(float offset)
{
    const Sample now = sample();
    const float input = now.input + offset;
    if (usesHysteresis())
        followHysteresis(input);
    else
        lastInput = input;
    return curveValue(lastInput) * now.multiplier;
}

CurveControl::Sample CurveControl::sample()
{
    return {controlVariable.currentValue(), dllFactor(dllMultiplierIndex)};
}

float CurveControl::valueAt(Sample sample, float offset) const
{
    return curveValue(sample.input + offset) * sample.multiplier;
}

float CurveControl::valueWithoutMeasuring(float offset) const
{
    const ControlVariable& quantity = controlVariable;
    const bool timed = quantity.lookupType == LookupType::Time || quantity.lookupType == LookupType::TimeInterval;
    const float input = timed || !quantity.entries.empty() ? quantity.previousValue : quantity.fixedComponent;
    return valueAt({input, dllFactor(dllMultiplierIndex)}, offset);
}

bool CurveControl::usesHysteresis() const
{
    return hysteresis > 0.0f && !curve.empty() && controlVariable.lookupType != LookupType::TimeInterval;
}

float CurveControl::curveValue(float input) const
{
    if (curve.empty())
        return input;
    if (controlVariable.lookupType == LookupType::TimeInterval)
        return averageOverTimeStep();
    const bool onFallingBranch = hysteresisState == HysteresisState::Falling && !hysteresisCurve_.empty();
    return (onFallingBranch ? hysteresisCurve_ : curve).evaluate(input, ends);
}

float CurveControl::averageOverTimeStep() const
{
    if (!context())
        return curve.evaluate(controlVariable.previousValue, ends);
    const double time = context()->GetTransientCntrl().GetTime();
    return curve.average(static_cast<float>(time - context()->timeStep()), static_cast<float>(time), ends);
}

/// Input and branch move only at the start of a step, so that they cannot chatter while a time step converges.
void CurveControl::followHysteresis(float input)
{
    constexpr double branchTolerance = 1e-6;

    if (hysteresisCurve_.empty()) {
        hysteresisCurve_ = buildHysteresisCurve(curve, hysteresis);
        lastInput = input;
    }
    if (context() && !context()->isNewStep())
        return;

    const bool fell = input < lastInput;
    lastInput = input;
    if (std::abs(double(curve.evaluate(input, ends)) - hysteresisCurve_.evaluate(input, ends)) < branchTolerance)
        hysteresisState = HysteresisState::OutsideBand;
    else if (hysteresisState == HysteresisState::OutsideBand && fell)
        hysteresisState = HysteresisState::Falling;
    else if (hysteresisState != HysteresisState::Falling)
        hysteresisState = HysteresisState::Rising;
}

void CurveControl::commitStep()
{
    controlVariable.previousValue = lastInput;
    controlVariable.havePreviousValue = true;
}

void CurveControl::setContext(const AttributeContext* context)
{
    RegionAttribute::setContext(context);
    controlVariable.link(context, ControlVariable::Clock::Followed);
}

bool CurveControl::equals(const RegionAttribute& other) const
{
    const auto* same = dynamic_cast<const CurveControl*>(&other);
    return same && curve == same->curve && !controlVariable.differs(same->controlVariable) &&
           RegionAttribute::equals(other);
}

void CurveControl::describeSettings(Record r)
{
    constexpr const char* extrapolationError = "Error reading CurveControl extrapolation setting";

    r.name(name, "Error reading curve control name\n");
    r.since(5).scanned("ExtrapolateLow=", extrapolationError, yesNo(ends.extrapolateLow));
    r.since(5).scanned("ExtrapolateHigh=", extrapolationError, yesNo(ends.extrapolateHigh));
    r.since(8).scanned("WrapValues=", "Error reading CurveControl WrapValues setting", yesNo(ends.wrap));
    r.since(2).scanned("Hysteresis=", "Error reading CurveControl hysteresis value", hysteresis);
    r.since(10).named("HysteresisState=", "CurveControl hysteresis state", hysteresisState);
    r.since(9).named("DLLMultiplier=", "CurveControl DLL multiplier", dllMultiplierIndex);
    controlVariable.describe(r);
    curve.describe(r);
}

void CurveControl::describeState(Record r)
{
    r.title(name);
    r.named("ControlValue=", "CurveControl control value", lastInput);
    r.since(10).named("HysteresisState=", "CurveControl hysteresis state", hysteresisState);
}

} // namespace Ventrix
