#pragma once

#include "EntityModel/DataFactory.h"

/// Searches for entities by their types and values. Texts are compared without regard to case.
namespace EntityModel::EntityFinder {

enum class Comparison { Equals, DoesNotEqual, Contains, DoesNotContain, GreaterThan, LessThan };

/// With its defaults, every entity of the type meets it, even one that has no name.
struct Criterion {
    TypeRef type;
    AttributePath attribute = Name_t;
    Comparison comparison = Comparison::Contains;
    std::string value; ///< a number may carry a unit

    bool operator==(const Criterion&) const = default;
};

enum class MatchType {
    All = 0, ///< an entity meets every criterion for its type
    Any = 1,
    Sequential = 2 ///< as `Any`, but the matches of the first criterion come first, then those of the second
};

/// Whether the type's attribute is a number, which takes `GreaterThan` and `LessThan` in place of the two `Contains`.
bool isNumeric(const DataFactory& factory, TypeRef type, const AttributePath& attribute);

/// The matches among `roots` and all below them, each once, in the order of the saved file. An entity without the
/// attribute does not match. Throws `ModelError` for a value that is no number where one is needed.
Entities search(const Entities& roots, const std::vector<Criterion>& criteria, MatchType match = MatchType::Any);

} // namespace EntityModel::EntityFinder
