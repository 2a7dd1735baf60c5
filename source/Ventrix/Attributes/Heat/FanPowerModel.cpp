#include "Ventrix/Attributes/Heat/FanPowerModel.h"

#include "Ventrix/Attributes/Controls/CurveControl.h"

#include <cmath>

namespace Ventrix {

float FanPowerModel::power(float flow, const AttributeContext* context) const
{
    const float ratio = referenceFlow > 0 ? flow / referenceFlow : 1;
    if (type == Type::PowerLaw)
        return ratedPower * std::pow(ratio, exponent);
    const CurveControl* control = type == Type::Curve && context ? context->find<CurveControl>(curve) : nullptr;
    return control ? control->curve.evaluate(ratio, control->ends) : ratedPower;
}

void FanPowerModel::describe(Record r)
{
    r.since(22).named("FanPowerType=", "Fan Power Type", type);
    r.named("RatedFanPower=", "Rated Fan Power", ratedPower);
    r.since(22).named("FanPowerReferenceFlow=", "Fan Power Reference Flow", referenceFlow);
    r.since(22).named("FanPowerExponent=", "Fan Power Exponent", exponent);
    r.since(22).named("FanPowerCurve=", "Fan Power Curve", curve);
    r.since(57).named("FanRefDensity=", "Fan Reference Density", referenceDensity);
}

bool FanPowerModel::operator==(const FanPowerModel& other) const
{
    return type == other.type && ratedPower == other.ratedPower && referenceFlow == other.referenceFlow &&
           exponent == other.exponent && curve == other.curve;
}

} // namespace Ventrix
