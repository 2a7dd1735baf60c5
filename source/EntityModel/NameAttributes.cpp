#include "EntityModel/NameAttributes.h"

#include <map>
#include <mutex>

namespace EntityModel::NameAttributes {

namespace {

struct Table {
    std::mutex mutex;
    std::map<TypeRef, TypeRef> attributes;
};

Table& table()
{
    static Table& instance = *new Table;
    return instance;
}

} // namespace

void set(TypeRef entityType, TypeRef attribute)
{
    const std::lock_guard lock(table().mutex);
    table().attributes[entityType] = attribute;
}

TypeRef of(TypeRef entityType)
{
    const std::lock_guard lock(table().mutex);
    const auto found = table().attributes.find(entityType);
    return found == table().attributes.end() ? TypeRef() : found->second;
}

} // namespace EntityModel::NameAttributes
