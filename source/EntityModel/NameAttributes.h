#pragma once

#include "EntityModel/TypeRef.h"

/// The attribute whose text names an entity of a type, where a definition gives one ("nameAttribute"); `Name` for the
/// rest. It is a property of the type, the same in every factory that defines it.
namespace EntityModel::NameAttributes {
void set(TypeRef entityType, TypeRef attribute);
/// Empty when the definition gives none.
TypeRef of(TypeRef entityType);
} // namespace EntityModel::NameAttributes
