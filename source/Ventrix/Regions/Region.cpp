#include "Ventrix/Regions/Region.h"

#include "Ventrix/Attributes/Flow/FixConcentration.h"
#include "Ventrix/Parallel/Mpi.h"
#include "Ventrix/Regions/CompositeRegion.h"
#include "Ventrix/Regions/FaceRegion.h"
#include "Ventrix/Regions/VolumeRegion.h"

#include <algorithm>

namespace Ventrix {

Region::Region(const Region& other)
    : name(other.name), kind(other.kind), partType(other.partType), regionId(other.regionId), index(other.index),
      active(other.active), monitor(other.monitor), monitorSum(other.monitorSum),
      monitorThresholdOn(other.monitorThresholdOn), monitorThresholdLower(other.monitorThresholdLower),
      monitorThresholdValue(other.monitorThresholdValue), attributes_(other.attributes_),
      attributeByType_(other.attributeByType_)
{
}

Region::~Region() = default;

FaceRegion* Region::asFace()
{
    return kind == RegionKind::Face ? static_cast<FaceRegion*>(this) : nullptr;
}

const FaceRegion* Region::asFace() const
{
    return const_cast<Region*>(this)->asFace();
}

VolumeRegion* Region::asVolume()
{
    return kind == RegionKind::Volume ? static_cast<VolumeRegion*>(this) : nullptr;
}

const VolumeRegion* Region::asVolume() const
{
    return const_cast<Region*>(this)->asVolume();
}

CompositeRegion* Region::asComposite()
{
    return kind == RegionKind::Composite ? static_cast<CompositeRegion*>(this) : nullptr;
}

const CompositeRegion* Region::asComposite() const
{
    return const_cast<Region*>(this)->asComposite();
}

void Region::SetName(std::string_view text)
{
    name = text;
    std::erase(name, '\r');
}

std::string Region::pathName() const
{
    std::string path = name;
    for (const Region* child = this; child->parent; child = child->parent)
        if (child->parent->name != child->name)
            path.insert(0, child->parent->name + "->");
    return path;
}

void Region::attach(RegionAttribute& attribute)
{
    if (!isAttributeType(attribute.typeCode))
        return;
    attributes_.push_back(&attribute);
    if (RegionAttribute*& slot = attributeByType_[static_cast<std::size_t>(attribute.typeCode)]; !slot)
        slot = &attribute;
}

void Region::ClearAttributes()
{
    attributes_.clear();
    attributeByType_.fill(nullptr);
}

RegionAttribute* Region::findAttribute(RegionAttributeType type, int levels) const
{
    RegionAttribute* found = attribute(type);
    return found || levels <= 0 || !parent ? found : parent->findAttribute(type, levels - 1);
}

FixConcentration* Region::FindFixConcentration(int concentrationType, std::string_view speciesName) const
{
    const auto type = static_cast<FixConcentration::Type>(concentrationType);
    for (RegionAttribute* attached : attributes_) {
        if (attached->typeCode != FixConcentration::listType)
            continue;
        auto* source = static_cast<FixConcentration*>(attached);
        if (source->concentrationType == type &&
            (type != FixConcentration::Type::Concentration || source->concentrationName == speciesName))
            return source;
    }
    return nullptr;
}

void Region::UpdateGeometry()
{
    Mpi::Reduction reduction;
    measureGeometry(reduction);
    reduction.run();
}

void Region::ComputeFixFlowVelocities(bool rescaleComponents)
{
    Region* const self = this;
    computeFixFlowVelocities(std::span(&self, 1), rescaleComponents);
}

void computeFixFlowVelocities(std::span<Region* const> regions, bool rescaleComponents)
{
    std::vector<FixFlowSpread> spreads(regions.size());
    Mpi::Reduction reduction;
    for (std::size_t i = 0; i < regions.size(); ++i)
        regions[i]->SpreadFixFlow(spreads[i], reduction);
    reduction.run();
    for (std::size_t i = 0; i < regions.size(); ++i)
        if (spreads[i].scales)
            regions[i]->ScaleFixFlow(spreads[i], rescaleComponents);
}

void Region::CountActiveItems()
{
    Mpi::Reduction reduction;
    countItems(reduction);
    reduction.run();
}

bool Region::Equals(const Region& other) const
{
    if (partType != PartType::None && other.partType != PartType::None && partType != other.partType)
        return false;
    return std::ranges::equal(attributeByType_, other.attributeByType_,
                              [](const auto* a, const auto* b) { return a && b ? a->equals(*b) : a == b; });
}

void Region::registerEvaporation() const
{
    const FixConcentration* source = attribute<FixConcentration>();
    if (source && source->option == FixConcentration::Option::Evaporation)
        source->registerWithController(source->nominalWaterSupplyRate);
}

bool Region::isAmong(std::span<const Region* const> regions) const
{
    return std::ranges::find(regions, this) != regions.end();
}

} // namespace Ventrix
