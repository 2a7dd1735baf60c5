#include "Ventrix/Attributes/Materials/ElectricalAttribute.h"

#include "Ventrix/Attributes/Controls/CurveControl.h"
#include "Ventrix/Attributes/Controls/TransientCntrl.h"

#include <algorithm>
#include <cmath>

namespace Ventrix {

namespace {

/// Turns the project's clock back by one step for as long as it lives.
class PreviousStep {
public:
    explicit PreviousStep(const TransientCntrl& clock)
        : clock_(const_cast<TransientCntrl&>(clock)), step_(clock.GetStep())
    {
        if (step_ >= 1)
            clock_.SetStep(step_ - 1);
    }
    ~PreviousStep() { clock_.SetStep(step_); }
    PreviousStep(const PreviousStep&) = delete;
    PreviousStep& operator=(const PreviousStep&) = delete;

private:
    TransientCntrl& clock_;
    int step_;
};

} // namespace

ElectricalAttribute::ElectricalAttribute() : RegionAttribute(listType, "Electrical") {}

void ElectricalAttribute::describeSettings(Record r)
{
    r.name(name, "Error reading electrical attribute name!\n");
    r.scanned("DataType=", "Error reading electrical attribute type!\n", dataType);
    if (dataType == DataType::NoValue)
        return;
    r.scanned("Value=", "Error reading electrical attribute value!\n", value);
    r.since(2).scanned("GeometricalFactor=", "Error reading electrical attribute geometrical factor value!\n",
                       geometricalFactor);
    r.since(3).scanned("TransientMultiplier=", "Error reading electrical attribute transient multiplier curve number!\n",
                       transientCurve);
}

bool ElectricalAttribute::equals(const RegionAttribute& other) const
{
    return sameMembers(*this, other, &ElectricalAttribute::dataType, &ElectricalAttribute::value,
                       &ElectricalAttribute::geometricalFactor, &ElectricalAttribute::transientCurve) &&
           RegionAttribute::equals(other);
}

float ElectricalAttribute::currentValue() const
{
    auto* control = find<CurveControl>(transientCurve);
    if (!control)
        return value;
    if (context()->solvePhase() != SolvePhase::NotStarted)
        return control->evaluate();
    const PreviousStep previous(context()->GetTransientCntrl());
    return control->evaluate();
}

float ElectricalAttribute::curveSpan() const
{
    const auto* control = find<CurveControl>(transientCurve);
    if (!control || control->curve.empty())
        return value;
    const auto [least, greatest] = std::ranges::minmax(control->curve.points(), {}, &CurvePoint::y);
    if (dataType == DataType::Potential)
        return greatest.y - least.y;
    return std::max(std::abs(least.y), std::abs(greatest.y));
}

} // namespace Ventrix
