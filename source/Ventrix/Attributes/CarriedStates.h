#pragma once

#include <span>
#include <string>

// A state holds its object's settings, so a model that has been edited cannot go on from the stored ones as a whole.
// This file carries the states of the attributes that the edit has left alone.
namespace Ventrix {

class AttributeLists;
class RegionAttribute;

constexpr const char* carriedStatesSuffix = "carriedstates";

/// Throws when the file cannot be written.
void writeCarriedStates(const std::string& path, std::span<const RegionAttribute* const> attributes);
/// Gives the attributes that it names the states that their next step starts from. A missing file is not read.
void readCarriedStates(const std::string& path, const AttributeLists& attributes);

} // namespace Ventrix
