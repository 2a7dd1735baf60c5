#include "Ventrix/Variables/Inflow.h"

#include "Ventrix/Attributes/Flow/Environment.h"
#include "Ventrix/Attributes/Flow/FixFlow.h"
#include "Ventrix/Variables/Variable.h"

namespace Ventrix {

void reportSuppliedValue(const FaceRegion& region, const BndrySource& source)
{
    const auto* fixFlow = source.kind == RegionAttributeType::FixFlow ? region.attribute<FixFlow>() : nullptr;
    if (auto* environment = region.attribute<Environment>(); environment && fixFlow && fixFlow->governingFlow() >= 0)
        environment->setValue(source.variable->name, source.currentValue());
}

} // namespace Ventrix
