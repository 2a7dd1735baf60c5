#include "Ventrix/Attributes/AttributeContext.h"

#include "Ventrix/Attributes/AttributeLists.h"
#include "Ventrix/Attributes/Controls/Gravity.h"
#include "Ventrix/Attributes/Controls/IterationCntrl.h"
#include "Ventrix/Attributes/Controls/TransientCntrl.h"

namespace Ventrix {

RegionAttribute* AttributeContext::find(RegionAttributeType type, int index) const
{
    return attributes().find(type, index);
}

float AttributeContext::referenceTemperature() const
{
    return GetGravity().referenceTemperature;
}

bool AttributeContext::isTransient() const
{
    return GetTransientCntrl().IsTransient();
}

double AttributeContext::timeStep() const
{
    return GetTransientCntrl().GetTimeStep();
}

bool AttributeContext::isNewStep() const
{
    return !isTransient() || GetIterationCntrl().isFirstOfStep();
}

} // namespace Ventrix
