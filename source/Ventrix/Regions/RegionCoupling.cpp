#include "Ventrix/Regions/RegionCoupling.h"

namespace Ventrix {

Region* RegionCoupling::coupledRegion(std::size_t entry) const
{
    return context() && entry < coupledRegions.size() ? context()->findRegion(coupledRegions[entry]) : nullptr;
}

bool RegionCoupling::equals(const RegionAttribute& other) const
{
    return sameMembers(*this, other, &RegionCoupling::couplingType, &RegionCoupling::regionOffset,
                       &RegionCoupling::coupledRegions, &RegionCoupling::weights) &&
           RegionAttribute::equals(other);
}

void RegionCoupling::describeSettings(Record r)
{
    r.name(name, "Error reading region coupling name\n");
    r.since(1).indented(2).named("CouplingType=", "RegionCoupling coupling type", couplingType);

    std::size_t count = coupledRegions.size();
    r.scanned("", "Error reading RegionCoupling number of regions", 0, count);
    if (r.reading()) {
        coupledRegions.clear();
        weights.clear();
    }
    for (std::size_t i = 0; i < count; ++i) {
        int& region = r.reading() ? coupledRegions.emplace_back() : coupledRegions[i];
        float& weight = r.reading() ? weights.emplace_back() : weights.at(i);
        r.scanned("", "Error reading RegionCoupling regions", region, weight);
    }

    if (couplingType == Type::Displaced)
        r.scanned("RegionOffset=", "Error reading RegionCoupling region offset", regionOffset);
}

} // namespace Ventrix
