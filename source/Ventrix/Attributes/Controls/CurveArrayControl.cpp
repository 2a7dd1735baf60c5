#include "Ventrix/Attributes/Controls/CurveArrayControl.h"

#include <algorithm>

namespace Ventrix {

float CurveArrayControl::evaluate(float offset)
{
    if (curves.empty())
        return 0.0f;
    lastArrayInput = arrayVariable.currentValue() + offset;
    lastCurveInput = curveVariable.currentValue();

    const auto valueOf = [&](const LabelledCurve& entry) { return entry.curve.evaluate(lastCurveInput, ends); };
    if (lastArrayInput < curves.front().arrayValue)
        return valueOf(curves.front());
    if (lastArrayInput >= curves.back().arrayValue)
        return valueOf(curves.back());

    for (std::size_t i = 1; i < curves.size(); ++i) {
        const LabelledCurve& low = curves[i - 1];
        const LabelledCurve& high = curves[i];
        if (low.arrayValue <= lastArrayInput && lastArrayInput < high.arrayValue) {
            const float u = (lastArrayInput - low.arrayValue) / (high.arrayValue - low.arrayValue);
            // The multiplier acts only inside the range of the array values.
            return ((1.0f - u) * valueOf(low) + u * valueOf(high)) * dllFactor(dllMultiplierIndex);
        }
    }
    return 0.0f;
}

bool CurveArrayControl::sameCurvesAs(const CurveArrayControl* other) const
{
    const auto sameGrid = [](const LabelledCurve& a, const LabelledCurve& b) {
        return a.arrayValue == b.arrayValue && a.curve.sameAbscissas(b.curve);
    };
    const auto sameQuantity = [](const ControlVariable& a, const ControlVariable& b) {
        return a.lookupType == b.lookupType && a.sameVariableNames(b);
    };
    return other && std::ranges::equal(curves, other->curves, sameGrid) &&
           sameQuantity(arrayVariable, other->arrayVariable) && sameQuantity(curveVariable, other->curveVariable);
}

void CurveArrayControl::setContext(const AttributeContext* context)
{
    RegionAttribute::setContext(context);
    arrayVariable.link(context, ControlVariable::Clock::Ignored);
    curveVariable.link(context, ControlVariable::Clock::Ignored);
}

bool CurveArrayControl::equals(const RegionAttribute& other) const
{
    const auto* same = dynamic_cast<const CurveArrayControl*>(&other);
    return same && std::ranges::equal(curves, same->curves, {}, &LabelledCurve::curve, &LabelledCurve::curve) &&
           !arrayVariable.differs(same->arrayVariable) && !curveVariable.differs(same->curveVariable) &&
           RegionAttribute::equals(other);
}

void CurveArrayControl::describeSettings(Record r)
{
    r.name(name, "Error reading curve array control name\n");
    r.since(5).named("ExtrapolateLow=", "CurveControl extrapolation setting", yesNo(ends.extrapolateLow));
    r.since(5).named("ExtrapolateHigh=", "CurveControl extrapolation setting", yesNo(ends.extrapolateHigh));
    arrayVariable.describe(r);
    curveVariable.describe(r);
    r.since(9).named("DLLMultiplier=", "curve array control DLL multiplier", dllMultiplierIndex);

    std::size_t count = curves.size();
    r.named("NumCurves=", "curve array control number of curves", count);
    r.items(curves, count, [&](LabelledCurve& entry) {
        r.named("ArrayValue=", "curve array control array value", entry.arrayValue);
        entry.curve.describe(r);
    });
}

void CurveArrayControl::describeState(Record r)
{
    r.title(name);
    r.named("ArrayValue=", "curve array control array value", lastArrayInput);
    r.named("CurveValue=", "curve array control curve value", lastCurveInput);
}

} // namespace Ventrix
