#include "Ventrix/Attributes/Controls/CurveTransitionControl.h"

#include "Foundation/Maths/NearlyEqual.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace Ventrix {

bool CurveTransitionControl::namesCurve(int state) const
{
    return state >= 0 && state < std::ssize(curves);
}

float CurveTransitionControl::evaluate(float offset)
{
    if (curves.empty())
        return 0.0f;
    const float input = controlVariable.currentValue() + offset;
    if (!initialised) {
        lastInput = input;
        initialised = true;
    }
    table.update(lastInput, input);
    if (!namesCurve(table.current))
        throw std::out_of_range("Curve transition control " + name + " has no curve " + std::to_string(table.current));

    const Curve& curve = curves[table.current];
    if (curve.empty())
        return 0.0f;
    lastInput = input;
    return curve.evaluate(input, ends);
}

void CurveTransitionControl::setContext(const AttributeContext* context)
{
    RegionAttribute::setContext(context);
    controlVariable.link(context, ControlVariable::Clock::Ignored);
}

bool CurveTransitionControl::equals(const RegionAttribute& other) const
{
    const auto sameTransition = [](const Transition& a, const Transition& b) {
        return a.from == b.from && a.to == b.to &&
               Utilities::nearlyEqual(a.value, b.value, std::numeric_limits<float>::epsilon());
    };
    const auto* same = dynamic_cast<const CurveTransitionControl*>(&other);
    return same && curves == same->curves && !controlVariable.differs(same->controlVariable) &&
           std::ranges::equal(table.transitions, same->table.transitions, sameTransition) &&
           table.current == same->table.current && RegionAttribute::equals(other);
}

void CurveTransitionControl::describeSettings(Record r)
{
    r.name(name, "Error reading curve array control name\n");
    if (r.version() < 8)
        return;
    r.named("ExtrapolateLow=", "CurveControl extrapolation setting", yesNo(ends.extrapolateLow));
    r.named("ExtrapolateHigh=", "CurveControl extrapolation setting", yesNo(ends.extrapolateHigh));
    r.named("CurrrentCurveId=", "CurveControl current curve Id", table.current);
    controlVariable.describe(r);

    std::size_t count = curves.size();
    r.named("NumCurves=", "CurveControl number of curves", count);
    r.items(curves, count, [&](Curve& curve) { curve.describe(r); });
    table.describe(r, "NumTransitions=", "CurveTransitionControl number of transitions");
}

void CurveTransitionControl::describeState(Record r)
{
    r.title(name);
    r.named("CurveValue=", "curve transition control curve value", lastInput);
    r.named("CurrrentCurveId=", "CurveControl current curve Id", table.current);
    if (r.reading())
        initialised = true;
}

} // namespace Ventrix
