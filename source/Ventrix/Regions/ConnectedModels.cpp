#include "Ventrix/Regions/ConnectedModels.h"

#include "Foundation/FeatureNotBuilt.h"
#include "Ventrix/Regions/Region.h"

namespace Ventrix {

namespace {

template <class Interface>
const Interface* attributeAs(const Region& region, RegionAttributeType type)
{
    const RegionAttribute* attribute = region.attribute(type);
    const auto* model = dynamic_cast<const Interface*>(attribute);
    if (attribute && !model)
        featureNotBuilt("The attribute " + std::string(regionAttributeTypeName(type)));
    return model;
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

} // namespace Ventrix
