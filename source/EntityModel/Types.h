#pragma once

#include "EntityModel/TypeRef.h"

namespace EntityModel {

enum class TypeIndex : std::uint32_t {
    empty,
#define TYPE(name) name,
#include "EntityModel/Types.def"
#undef TYPE
};

/// One constant for each line of Types.def: `Unique_ID_t` is "Unique ID".
inline namespace Types {
#define TYPE(name) inline constexpr TypeRef name##_t{static_cast<TypeRef::Index>(TypeIndex::name)};
#include "EntityModel/Types.def"
#undef TYPE
} // namespace Types

} // namespace EntityModel
