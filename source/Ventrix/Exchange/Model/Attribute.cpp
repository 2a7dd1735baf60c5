#include "Ventrix/Exchange/Model/Attribute.h"

#include "Ventrix/Exchange/AttributePath.h"
#include "Ventrix/Exchange/Model/LinkAttributes.h"
#include "Ventrix/Exchange/Model/ShortcutAttribute.h"
#include "Ventrix/Exchange/Model/ValueAttribute.h"

#include <fmt/format.h>

namespace SolverExchange::Model {
namespace {

std::unique_ptr<Attribute> emptyAttribute(int typeId)
{
    switch (typeId) {
    case AttributeTypeId::Int: return std::make_unique<ValueAttribute<int>>();
    case AttributeTypeId::Bool: return std::make_unique<ValueAttribute<bool>>();
    case AttributeTypeId::String: return std::make_unique<ValueAttribute<std::string>>();
    case AttributeTypeId::Float: return std::make_unique<ValueAttribute<float>>();
    case AttributeTypeId::Composite: return std::make_unique<CompositeAttribute>();
    case AttributeTypeId::Entity: return std::make_unique<Entity>();
    case AttributeTypeId::Link: return std::make_unique<LinkAttribute>();
    case AttributeTypeId::List: return std::make_unique<ListAttribute>();
    case AttributeTypeId::Shortcut: return std::make_unique<ShortcutAttribute>();
    case AttributeTypeId::Array: return std::make_unique<ArrayAttribute>();
    default: throw std::logic_error("Invalid type");
    }
}

} // namespace

std::unique_ptr<Attribute> createAttribute(int typeId, Attribute* parent)
{
    auto attribute = emptyAttribute(typeId);
    attribute->setParent(parent);
    return attribute;
}

Entity* Attribute::getOwningEntity() const
{
    Attribute* above = parent_;
    while (above && above->getAttributeType() != AttributeTypeId::Entity)
        above = above->parent_;
    return static_cast<Entity*>(above);
}

Path Attribute::pathBelow(const Attribute* above, bool withinEntity) const
{
    Path path = above ? above->getPath(withinEntity) : Path();
    for (std::string& name : Ventrix::splitAttributePath(typeName))
        path.push_back(std::move(name));
    return path;
}

Path Attribute::getPath(bool withinEntity) const
{
    return pathBelow(parent_, withinEntity);
}

std::string Attribute::getPathString(bool withinEntity) const
{
    return fmt::format("{}", fmt::join(getPath(withinEntity), "."));
}

bool Attribute::equals(const Attribute& other) const
{
    return getAttributeType() == other.getAttributeType() && typeName == other.typeName &&
           accessType == other.accessType;
}

void Attribute::describe(ExchangeRecord& r)
{
    r.value("Type", typeName);
    r.enumeration("AccessType", accessType);
}

OrvixSDK::Model::IAttribute* Attribute::getInterface()
{
    if (!interfaceObject_)
        interfaceObject_ = createInterface(*this);
    return interfaceObject_->getInterface();
}

void Attribute::notAvailable()
{
    throw std::runtime_error("Not Available");
}

void Attribute::setInt(int, const std::string&, int, bool)
{
    notAvailable();
}

void Attribute::setBool(bool, const std::string&, int, bool)
{
    notAvailable();
}

void Attribute::setFloat(float, const std::string&, int, bool)
{
    notAvailable();
}

void Attribute::setString(const std::string&, const std::string&, int, bool)
{
    notAvailable();
}

int Attribute::getInt(int, bool) const
{
    notAvailable();
}

bool Attribute::getBool(int, bool) const
{
    notAvailable();
}

float Attribute::getFloat(int, bool) const
{
    notAvailable();
}

std::string Attribute::getString(int, bool) const
{
    notAvailable();
}

void Attribute::setUnit(const std::string&)
{
    notAvailable();
}

} // namespace SolverExchange::Model
