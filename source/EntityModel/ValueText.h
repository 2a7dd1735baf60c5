#pragma once

#include "EntityModel/Definition.h"

// Values to text and back. Failures are std::invalid_argument, with the reason alone: callers add the place.

namespace EntityModel {

/// A value with the units that it was written in, which saving keeps. Null stands for the definition's unit.
struct Setting {
    Value value;
    const Unit* unit = nullptr;
    const Unit* xUnit = nullptr;
};

/// What is shown in place of a password.
inline constexpr std::string_view passwordMask = "********";

/// An empty text is an undefined number, unless the definition has a default. A password comes back enciphered.
Setting parseValue(const Definition& definition, std::string_view text);
/// What an attribute has when its definition gives no default.
Value emptyValue(const Definition& definition);
/// Throws when the value is of another kind, out of range, or cannot be written to a file.
void checkValue(const Definition& definition, const Value& value);
/// The text that parses to exactly this value.
std::string formatValue(const Definition& definition, const Setting& setting);
/// Throws when it was enciphered with another user's key.
std::string decipherPassword(const std::string& stored);

/// "Cuboid, Cylinder"
std::string formatOptions(const Definition& definition);

/// "hidden readOnly"
Flags parseFlags(std::string_view text);
std::string formatFlags(Flags flags);

} // namespace EntityModel
