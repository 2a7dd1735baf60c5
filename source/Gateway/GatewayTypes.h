#pragma once

#include "EntityModel/Types.h"

// The names of the gateway's own types and attributes, beside those that the whole suite uses.
namespace Gateway {

using EntityModel::Column_t;
using EntityModel::Type_t;
using EntityModel::TypeRef;

#define GATEWAY_TYPE(name) inline const TypeRef name##_t{#name};
GATEWAY_TYPE(Concatenate)
GATEWAY_TYPE(Concatenate_Items)
GATEWAY_TYPE(Concatenate_Options)
GATEWAY_TYPE(Condition)
GATEWAY_TYPE(Derived_Columns)
GATEWAY_TYPE(Element_Number)
GATEWAY_TYPE(Expression)
GATEWAY_TYPE(Extract)
GATEWAY_TYPE(Extract_Options)
GATEWAY_TYPE(Map)
GATEWAY_TYPE(Map_Items)
GATEWAY_TYPE(Map_Options)
GATEWAY_TYPE(Operation)
GATEWAY_TYPE(Split)
GATEWAY_TYPE(Split_Options)
GATEWAY_TYPE(Text)
#undef GATEWAY_TYPE

} // namespace Gateway
