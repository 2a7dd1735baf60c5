#include "Ventrix/Regions/ConnectedModels.h"

#include "Ventrix/Regions/FaceRegion.h"

#include <algorithm>

namespace Ventrix {

namespace {

template <class Interface>
const Interface* attributeAs(const Region& region, RegionAttributeType type)
{
    return dynamic_cast<const Interface*>(region.attribute(type));
}

const NetworkConnection& connectionOf(const FaceRegion* boundary)
{
    return *attributeAs<NetworkConnection>(*boundary, RegionAttributeType::FlowNetwork);
}

std::vector<std::span<FaceRegion* const>> groupRegionsByFlowNetwork(std::span<FaceRegion* const> boundaries)
{
    std::vector<std::span<FaceRegion* const>> groups;
    for (auto first = boundaries.begin(); first != boundaries.end();) {
        const auto last = std::find_if(first, boundaries.end(), [&](const FaceRegion* boundary) {
            return connectionOf(boundary).networkIndex() != connectionOf(*first).networkIndex();
        });
        groups.emplace_back(first, last);
        first = last;
    }
    return groups;
}

} // namespace

const NetworkConnection* networkConnectionOf(const Region& region, RegionAttributeType type)
{
    return attributeAs<NetworkConnection>(region, type);
}

std::optional<NetworkBoundary> networkBoundaryOf(const Region& region)
{
    const NetworkConnection* connection = networkConnectionOf(region, RegionAttributeType::FlowNetwork);
    return connection ? std::optional(connection->networkBoundary()) : std::nullopt;
}

const CompactModelLayout* compactModelOf(const Region& region)
{
    return attributeAs<CompactModelLayout>(region, RegionAttributeType::CompactThermalModel);
}

std::vector<std::vector<FaceRegion*>> pressureLinkedBoundaries(std::span<FaceRegion* const> boundaries)
{
    std::vector<std::vector<FaceRegion*>> linked;
    for (const auto group : groupRegionsByFlowNetwork(boundaries)) {
        std::vector<std::size_t> nodes;
        for (const FaceRegion* boundary : group)
            nodes.push_back(connectionOf(boundary).networkNode());
        for (const auto& linkedNodes : connectionOf(group.front()).pressureLinkedNodes(nodes)) {
            linked.emplace_back();
            for (const std::size_t node : linkedNodes)
                linked.back().push_back(group[std::ranges::find(nodes, node) - nodes.begin()]);
        }
    }
    return linked;
}

} // namespace Ventrix
