#pragma once

#include "EntityModel/Definition.h"
#include "EntityModel/TypeRef.h"

#include <map>
#include <string>
#include <vector>

namespace EntityModel {

class DataFactory;
class Entity;

/// The attributes that the user gives entity types in a user-defined attributes file
/// (`ApplicationData::getUserDefinedAttributesFile`): each entity of such a type that the factory makes has them, as
/// generic attributes without a value. The file:
///
///     <UserDefinedAttributes>
///       <entity name="IT Equipment">
///         <attribute name="Asset Tag"/>
///         <attribute name="Rated Power" kind="number" unit="W" group="..."/>
///       </entity>
///     </UserDefinedAttributes>
///
/// A kind is "text" (the default), "yesno", "integer", "number" or "date"; "group" names a group of the type that holds
/// the attribute (the entity itself when absent).
class GenericAttributeManager {
public:
    struct Added {
        AttributePath group;
        TypeRef name;
        Kind kind = Kind::Text;
        std::string unit;

        bool operator==(const Added&) const = default;
    };

    explicit GenericAttributeManager(const DataFactory& factory) : factory_(factory) {}

    /// Adds the attributes of the file. `types` gives the attributes of a type of the file to another type instead
    /// ("IT Equipment" to "Inventory Template"); with `mappedOnly` only the types that it names are read. Types that the
    /// factory does not define are passed over, and an attribute that the type already has from here is not added
    /// again. A missing file adds nothing. A fault in the file, or an attribute that its type cannot take, throws
    /// `ModelError` with the file and line, and nothing of the file is added.
    void addGenericAttributes(const std::string& file, const std::map<std::string, std::string>& types,
                              bool mappedOnly);
    /// Those that the entities of the type get, in the order in which they were added.
    const std::vector<Added>& attributesOf(TypeRef type) const;
    /// Adds them to a new entity of its type.
    void applyTo(Entity& entity) const;

private:
    const DataFactory& factory_;
    std::map<TypeRef, std::vector<Added>> added_;
};

} // namespace EntityModel
