#pragma once

#include "Ventrix/Attributes/RegionAttributeType.h"

#include <iosfwd>
#include <memory>

namespace Ventrix {

class AttributeLists;
class RegionAttribute;

/// Appends the attributes of an attributes file, which has one section for each type, and links them to one another.
void readAttributeSections(AttributeLists& lists, std::istream& in);
void writeAttributeSections(const AttributeLists& lists, std::ostream& out);

/// An attribute that can read past the result record of one that the project does not have. Null for a type that has
/// none.
std::unique_ptr<RegionAttribute> createDummyAttribute(RegionAttributeType type);

} // namespace Ventrix
