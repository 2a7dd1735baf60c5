#pragma once

#include "EntityModel/Entity.h"
#include "EntityModel/GenericAttributeManager.h"

#include <deque>
#include <map>

namespace EntityModel {

struct XmlElement;

/// The entity types of a set of definition files. A later file adds to the types, groups and blocks of earlier ones.
/// A fault in a file throws `ModelError` with its name and line.
class DataFactory {
public:
    /// Adds the files, in order, and finalises them: together they must define every type and block that they name.
    explicit DataFactory(const std::vector<std::string>& paths);
    explicit DataFactory(const std::string& path) : DataFactory(std::vector<std::string>{path}) {}
    ~DataFactory();
    /// Its definitions and its attribute manager lead back to it.
    DataFactory(const DataFactory&) = delete;
    DataFactory& operator=(const DataFactory&) = delete;

    void addDefinitions(const std::string& path);
    /// Brings what was added into force. Entities that exist keep the definitions that they were made with.
    void finaliseDefinitions();
    /// Adds the files, in order, and brings them into force: added alone, they define nothing.
    void addDefinitionsInForce(const std::vector<std::string>& paths);

    bool isEntity(TypeRef type) const { return findDefinition(type) != nullptr; }
    const Definition* findDefinition(TypeRef type) const;
    /// In the order of the files.
    const std::vector<Definition>& getDefinitions() const { return generations_.back(); }
    /// Shows or hides an attribute, at any depth, of the entities of a type that are made from now on. False, and
    /// nothing changed, when the type has no such attribute.
    bool setHiddenRule(TypeRef entityType, TypeRef attribute, bool hidden);
    /// With its defaults and the user's attributes of its type (`getGenericAttributeManager`), and in no model. Throws
    /// for an unknown type.
    EntityPtr createNewEntity(TypeRef type, std::string_view name = {}) const;
    GenericAttributeManager& getGenericAttributeManager() { return genericAttributes_; }
    const GenericAttributeManager& getGenericAttributeManager() const { return genericAttributes_; }

    /// Gives the text attribute `attribute` of the entity type a new derivation (see `Definition::derivation`), for
    /// its entities made before and after. False, and nothing changes, unless the type has that attribute and it is
    /// a derived text.
    bool resetDerivation(TypeRef entityType, TypeRef attribute, std::string derivation);
    /// The highest data version of the files. It is saved with a model, and a model with a higher one is refused.
    double getVersion() const { return version_; }
    /// The application that saved files name as their maker.
    const std::string& getLabel() const { return label_; }
    void setLabel(std::string label) { label_ = std::move(label); }
    /// The product that saved models name as the one that last modified them ("Last Modified in"); empty: each model
    /// keeps the name that it has.
    const std::string& getProductName() const { return productName_; }
    void resetProductName(std::string name) { productName_ = std::move(name); }
    /// The version of the application's own files, which they carry in place of the data version; 0 for none.
    double getFileVersion() const { return fileVersion_; }
    void setFileVersion(double version) { fileVersion_ = version; }

private:
    std::vector<XmlElement> files_;
    std::deque<std::vector<Definition>> generations_;
    std::map<TypeRef, const Definition*> definitions_;
    double version_ = 0;
    double fileVersion_ = 0;
    std::string label_;
    std::string productName_;
    GenericAttributeManager genericAttributes_{*this};
};

} // namespace EntityModel
