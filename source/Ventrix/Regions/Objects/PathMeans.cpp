#include "Ventrix/Regions/Objects/PathMeans.h"

#include "Ventrix/Attributes/AttributeContext.h"
#include "Ventrix/Attributes/Flow/FixFlow.h"
#include "Ventrix/Regions/CompositeRegion.h"
#include "Ventrix/Regions/FaceRegion.h"
#include "Ventrix/Regions/RegionCoupling.h"

namespace Ventrix {

bool PathOpening::discharges() const
{
    return flow->governingFlow() > 0;
}

const RegionCoupling* PathOpening::coupling() const
{
    const bool coupled = flow->option == FixFlowOption::Coupling && flow->context();
    return coupled ? flow->context()->find<RegionCoupling>(flow->couplingIndex) : nullptr;
}

std::vector<PathOpening> openingsOf(const CompositeRegion& path)
{
    std::vector<PathOpening> openings;
    for (const CompositeRegion* side : {path.supplyComposite(), path.returnComposite()})
        for (const auto& member : side->GetMembers())
            if (FixFlow* flow = member->attribute<FixFlow>(FixFlow::listType); flow && member->asFace())
                openings.push_back({member->asFace(), flow, side == path.supplyComposite()});
    return openings;
}

PathMeans::PathMeans(const CompositeRegion& path, VariableModifier& modifier, const MonitorQuery& query,
                     Mpi::Reduction& reduction)
    : openings_(openingsOf(path))
{
    means_.reserve(openings_.size()); // the reduction keeps their addresses
    for (const PathOpening& opening : openings_)
        means_.emplace_back(*opening.region, modifier, query, reduction);
}

MonitorValue PathMeans::overall() const
{
    WeightedMean mean;
    for (const FaceMean& part : means_) {
        const auto [value, weight] = part.result();
        mean.add(value, weight);
    }
    return mean.result();
}

MonitorValue PathMeans::ofReturns() const
{
    WeightedMean mean;
    for (std::size_t i = 0; i < means_.size(); ++i)
        if (const auto [value, weight] = means_[i].result(); !openings_[i].isSupply)
            mean.add(value, weight);
    return mean.result();
}

std::vector<float> PathMeans::coupledValues() const
{
    // The supplies are in the order of the tree, and so of their numbers.
    const auto supplies = std::span(openings_.begin(), std::ranges::find(openings_, false, &PathOpening::isSupply));
    const auto numberOf = [](const PathOpening& opening) { return opening.region->index; };

    std::vector<float> values(openings_.size());
    for (std::size_t i = supplies.size(); i < openings_.size(); ++i) {
        const RegionCoupling* coupling = openings_[i].coupling();
        for (std::size_t entry = 0; coupling && entry < coupling->coupledRegions.size(); ++entry) {
            const int number = coupling->coupledRegions[entry];
            if (const auto supply = std::ranges::lower_bound(supplies, number, {}, numberOf);
                supply != supplies.end() && numberOf(*supply) == number)
                values[supply - supplies.begin()] -= coupling->weights[entry] * (*this)[i].value;
        }
    }
    return values;
}

std::vector<float> PathMeans::arrivingValues(bool byCouplings) const
{
    if (!byCouplings)
        return std::vector<float>(openings_.size(), overall().value);
    std::vector<float> values = coupledValues();
    for (std::size_t i = 0; i < openings_.size(); ++i)
        if (const MonitorValue own = (*this)[i]; openings_[i].isSupply && own.weight > 0)
            values[i] = own.value; // the flow is reversed, and this supply takes air in
    return values;
}

} // namespace Ventrix
