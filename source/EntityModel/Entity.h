#pragma once

#include "EntityModel/Attribute.h"

#include <span>

namespace EntityModel {

class UndoStack;

/// Unique in its model, and kept over save and load. It has no white space.
using ID = std::string;
using EntityPtr = std::unique_ptr<Entity>;
using Entities = std::vector<Entity*>;

/// An attribute that owns entities, in order, or refers to entities of the same model by their IDs.
class EntityLink : public Attribute {
public:
    ~EntityLink() override;

    Entities getEntities() const;
    /// The first, or null.
    Entity* getEntity() const;
    std::size_t size() const;
    bool isOwning() const { return getDefinition().isOwning(); }

    /// Of a referring link.
    void setTargets(std::span<Entity* const> targets);
    void setTarget(Entity* target);

    /// Throws unless all that it refers to is within `scope`, or else in the model `other`.
    void checkLeadsInto(const Entity& scope, const Entity* other = nullptr) const;

    /// Of an owning link; -1 is the end. Throws for a type that is not allowed, a full link or an ID that is taken.
    Entity& insert(EntityPtr entity, int position = -1);

private:
    friend CompositeAttribute;
    friend Entity;
    friend Attribute;

    EntityLink(const Definition& definition, Attribute* parent) : Attribute(definition, parent) {}

    std::vector<ID> getIDs() const;
    void checkTargets(std::string_view ids) const;
    void checkRoomFor(const Entity& entity) const;
    std::size_t indexOf(const Entity& entity) const;
    /// Puts in the entity that `held` has, or else takes the one at `index` out into it.
    void exchange(std::size_t index, EntityPtr& held);

    std::vector<EntityPtr> owned_;
};

/// An object of a model: a composite attribute with an ID, one owner and ordered children. `DataFactory` makes them,
/// and must outlive them. Any number of threads may read a model that none is changing.
class Entity : public CompositeAttribute {
public:
    /// With a random ID when none is given.
    explicit Entity(const Definition& definition, ID id = {});
    ~Entity() override;

    const ID& getID() const { return id_; }
    /// Gives it another ID, as an outside system knows it; the references to it follow. Throws `ModelError` for an
    /// ID that is taken in its model or not allowed, and then changes nothing.
    void setID(ID id);
    /// Its `Name_t`, or else its ID.
    std::string getName() const;
    bool is(TypeRef type) const { return getType() == type; }

    /// Anywhere in this entity's model, in constant time.
    Entity* findEntity(const ID& id) const;
    EntityLink* getOwnerLink() const { return static_cast<EntityLink*>(getParent()); }
    Entity* getAncestor(TypeRef type) const;
    bool hasAncestor(TypeRef type) const { return getAncestor(type) != nullptr; }
    /// True for `ancestor` itself too.
    bool isWithin(const Entity& ancestor) const;

    /// The owning and the referring links of all its groups.
    std::vector<EntityLink*> getEntityLinks() const;
    Entities getChildren() const;
    /// This entity and all below it, owners first: the order of the saved file.
    Entities getSubtree() const;
    /// In the same order, without this entity.
    Entities getOwnedChildEntitiesOfType(TypeRef type, bool recursive = true) const;

    /// Throws when a reference in or below it leads nowhere.
    void checkReferences() const;

    /// Appends to the first link that may own it.
    Entity& addChild(EntityPtr child);
    /// Within its model; references to it stay. `position` is the place that it has afterwards, -1 the last.
    void moveTo(EntityLink& link, int position = -1);
    /// Deletes entities of one model with all below them, and clears the references to them.
    static void destroy(const Entities& entities);
    void deleteChildren() { destroy(getChildren()); }
    /// Takes it out of its model, whose references to it are cleared. This cannot be undone.
    EntityPtr detach();

    /// An attribute of this entity alone, saved with it: a text, yes/no, integer, number or date. It goes into the
    /// group of the entity that `group` leads to, or into the entity itself where that is empty.
    Attribute& addGenericAttribute(TypeRef name, Kind kind, std::string_view unit = {})
    {
        return addGenericAttribute({}, name, kind, unit);
    }
    Attribute& addGenericAttribute(const AttributePath& group, TypeRef name, Kind kind, std::string_view unit = {});
    void removeGenericAttribute(TypeRef name) { removeGenericAttribute({}, name); }
    void removeGenericAttribute(const AttributePath& group, TypeRef name);
    /// The group of this entity that `group` leads to (the entity itself for an empty path); throws for any other.
    CompositeAttribute& genericAttributeGroup(const AttributePath& group);

    /// A deep copy with the same IDs, to stand outside this model.
    EntityPtr copy() const;
    /// A deep copy with new IDs, to be added to this model. References within it lead to the copies.
    EntityPtr duplicate() const;
    /// The same ID, values and flags, and children with the same IDs.
    bool hasSameContent(const Entity& other) const;
    /// The same for all below it too.
    bool isEqual(const Entity& other) const;
    /// Exchanges the contents of two models in place. An entity whose ID is in both stays at its address in its model,
    /// but its attributes do not. While a step is open `other` is kept for undo, and null is returned.
    EntityPtr exchangeModel(EntityPtr other);

    /// Protection under a password: `EntityEditor` refuses to change a protected entity until the same password lifts
    /// it. False when the password is not the one that it is protected with. Only a
    /// digest of the password is kept, in memory: protection is not saved with the model.
    bool protect(const std::string& password);
    bool unprotect(const std::string& password);
    bool isProtected() const { return protection_.has_value(); }

    /// That of its model.
    UndoStack& undoStack() const;
    /// Where the relative file names of its model start from. Loading a file sets it to that file's folder.
    void setModelFolder(std::string folder);
    /// The path of a file or folder that its model names.
    std::string resolvePath(const std::string& name) const;

private:
    friend Attribute;
    friend EntityLink;
    friend UndoStack;
    struct Model;

    Model& model() const;
    void index(Entity& subtree);
    void unindex(Entity& subtree);
    void reindex();
    void appendSubtree(Entities& entities) const;
    void clearReferencesInto(const Entities& subtrees);
    void swapContents(Entity& other);
    EntityPtr copyWith(const std::function<ID(const ID&)>& idOf) const;
    void copyMembers(const CompositeAttribute& from, CompositeAttribute& to, const std::function<ID(const ID&)>& idOf);
    void noteRefers();

    ID id_;
    mutable std::unique_ptr<Model> model_;  ///< of a root only
    bool refers_ = false;                   ///< one of its referring links was set at some time
    std::optional<std::size_t> protection_; ///< the digest of the password that protects it
};

// Readers that give a fall-back when the entity is null, or the attribute is missing or undefined.

std::string getStringValue(const CompositeAttribute* entity, const AttributePath& path, std::string fallback = {});
/// The text that a derivation (see `Definition::derivation`) makes of the entity's values.
std::string deriveText(const CompositeAttribute& entity, std::string_view derivation);
/// SI.
double getStandardDoubleValue(const CompositeAttribute* entity, const AttributePath& path, double fallback = 0);
bool getBoolValue(const CompositeAttribute* entity, const AttributePath& path, bool fallback = false);
TypeRef getTypeValue(const CompositeAttribute* entity, const AttributePath& path, TypeRef fallback = {});
bool hasAttributeSetTo(const CompositeAttribute* entity, const AttributePath& path, TypeRef choice);
bool hasVisibleAttributeSetTo(const CompositeAttribute* entity, const AttributePath& path, TypeRef choice);
Entity* getLinkedEntity(const CompositeAttribute* entity, const AttributePath& path);
Entities getLinkedEntities(const CompositeAttribute* entity, const AttributePath& path);

} // namespace EntityModel
