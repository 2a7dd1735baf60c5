#include "Ventrix/Attributes/AttributeLists.h"

#include <stdexcept>

namespace Ventrix {

std::span<const std::unique_ptr<RegionAttribute>> AttributeLists::list(RegionAttributeType type) const
{
    if (!isAttributeType(type))
        return {};
    return lists_[static_cast<std::size_t>(type)];
}

RegionAttribute* AttributeLists::find(RegionAttributeType type, int index) const
{
    return index >= 0 && index < count(type) ? list(type)[index].get() : nullptr;
}

RegionAttribute& AttributeLists::append(std::unique_ptr<RegionAttribute> attribute)
{
    if (!isAttributeType(attribute->typeCode))
        throw std::runtime_error("Attempt to add unknown attribute type!\n");
    attribute->index = count(attribute->typeCode);
    attribute->setContext(context_);
    return *lists_[static_cast<std::size_t>(attribute->typeCode)].emplace_back(std::move(attribute));
}

RegionAttribute& AttributeLists::addOrShare(std::unique_ptr<RegionAttribute> attribute)
{
    for (const auto& listed : list(attribute->typeCode))
        if (attribute->equals(*listed))
            return *listed;
    return append(std::move(attribute));
}

RegionAttribute& AttributeLists::read(std::unique_ptr<RegionAttribute> attribute, std::istream& in, int version)
{
    attribute->setContext(context_);
    attribute->readSettings(in, version);
    return append(std::move(attribute));
}

void AttributeLists::resolveReferences() const
{
    forEach([](RegionAttribute& attribute) { attribute.resolveReferences(); });
}

void AttributeLists::clear()
{
    for (auto& attributes : lists_)
        attributes.clear();
}

} // namespace Ventrix
