#include "Ventrix/Variables/BndrySource.h"

#include "Ventrix/Attributes/Controls/CurveControl.h"
#include "Ventrix/Attributes/Controls/ValueControl.h"
#include "Ventrix/Regions/Region.h"
#include "Ventrix/Variables/Variable.h"

namespace Ventrix {

float BndrySource::currentValue() const
{
    return value * (curve ? curve->evaluate() : 1.0f) * (control ? control->value() : 1.0f);
}

void BndrySource::apply()
{
    region->ApplyBndrySource(*this);
}

bool BndrySource::equals(const BndrySource& other) const
{
    const bool sameVariable =
        variable && other.variable ? variable->name == other.variable->name : variable == other.variable;
    const bool sameRegion = region && other.region ? region->Equals(*other.region) : region == other.region;
    return coefficient == other.coefficient && kind == other.kind && sameVariable && sameRegion;
}

} // namespace Ventrix
