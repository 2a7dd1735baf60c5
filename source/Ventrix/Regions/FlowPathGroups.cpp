#include "Ventrix/Attributes/AttributeContext.h"
#include "Ventrix/Attributes/Flow/FixFlow.h"
#include "Ventrix/Attributes/Heat/Heat.h"
#include "Ventrix/Regions/CompositeRegion.h"
#include "Ventrix/Regions/RegionCoupling.h"

#include <algorithm>
#include <unordered_map>

namespace Ventrix {

namespace {

std::vector<Region*> fixedFlowsOf(const CompositeRegion& side)
{
    std::vector<Region*> flows;
    for (const auto& member : side.GetMembers())
        if (member->asFace() && member->has(RegionAttributeType::FixFlow))
            flows.push_back(member.get());
    return flows;
}

std::vector<Region*> suppliesFedBy(const Region& returnRegion)
{
    const FixFlow& flow = *returnRegion.attribute<FixFlow>();
    const RegionCoupling* coupling = flow.option == FixFlowOption::Coupling && flow.context()
                                         ? flow.context()->find<RegionCoupling>(flow.couplingIndex)
                                         : nullptr;
    std::vector<Region*> supplies;
    for (std::size_t entry = 0; coupling && entry < coupling->coupledRegions.size(); ++entry)
        supplies.push_back(coupling->coupledRegion(entry));
    return supplies;
}

} // namespace

std::vector<FlowPathGroup> CompositeRegion::BuildFlowPathGroups() const
{
    if (!IsSupplyReturnPath())
        return {};
    if (const Heat* heat = attribute<Heat>(); !heat || heat->dataType != HeatDataType::SubRegionHeat)
        return {{fixedFlowsOf(*supplyComposite()), fixedFlowsOf(*returnComposite())}};

    // A return joins the group of its first supply that has one. Groups are never merged.
    std::vector<FlowPathGroup> groups;
    std::unordered_map<const Region*, std::size_t> groupOfSupply;
    for (Region* returnRegion : fixedFlowsOf(*returnComposite())) {
        const std::vector<Region*> supplies = suppliesFedBy(*returnRegion);
        const auto known =
            std::ranges::find_if(supplies, [&](Region* supply) { return groupOfSupply.contains(supply); });
        const std::size_t group = known == supplies.end() ? groups.size() : groupOfSupply[*known];
        if (group == groups.size())
            groups.emplace_back();
        groups[group].returnRegions.push_back(returnRegion);
        for (Region* supply : supplies)
            if (groupOfSupply.try_emplace(supply, group).second)
                groups[group].supplyRegions.push_back(supply);
    }
    return groups;
}

} // namespace Ventrix
