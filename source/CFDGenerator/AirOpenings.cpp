#include "CFDGenerator/AirOpenings.h"

#include "CFDGenerator/ResultWriter.h"
#include "Ventrix/Attributes/Flow/FixFlow.h"
#include "Ventrix/Project/Project.h"
#include "Ventrix/Regions/CompositeRegion.h"
#include "Ventrix/Regions/FaceRegion.h"

namespace CFDGenerator {

using namespace Ventrix;

void AirOpenings::add(const Part& part, Region* object)
{
    if (!object)
        return;
    if (const CompositeRegion* path = object->asComposite(); path && path->IsSupplyReturnPath()) {
        path->supplyComposite()->CollectFaceRegions(supplies, false);
        path->returnComposite()->CollectFaceRegions(returns, false);
    } else if (const FixFlow* flow = object->attribute<FixFlow>()) {
        (flow->flowValue < 0 ? returns : supplies).push_back(object->asFace());
    } else if (part.getType() == Floor_Grille_t) {
        supplies.push_back(object->asFace());
    }
}

bool isCooler(const Part& part)
{
    return part.getType() == Air_Cooling_Unit_t || part.getType() == Floor_Grille_t || part.getType() == Vent_t;
}

std::vector<const Part*> withItsEquipment(const Part& part)
{
    std::vector parts{&part};
    for (const Part* member : part.findChildrenOfType(IT_Equipment_t))
        parts.push_back(member);
    return parts;
}

AirOpenings openingsOf(const Part& part, const ResultWriter& results)
{
    AirOpenings openings;
    for (const Part* member : withItsEquipment(part))
        if (const Region* object = results.regionOf(*member))
            openings.add(*member, results.project.findRegion(object->index));
    return openings;
}

} // namespace CFDGenerator
