#pragma once

#include "EntityModel/Types.h"
#include "EntityModel/ValueText.h"

#include <memory>
#include <optional>
#include <stdexcept>

namespace EntityModel {

class CompositeAttribute;
class Entity;
class EntityLink;

/// Bad data, or a request that the model cannot meet. The text names the object, or the file and the line.
class ModelError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// One named value of an entity. Readers throw `ModelError` for a value of another kind. Setters throw it for a bad
/// value and then change nothing; they are recorded while an undo step is open, and ignore `ReadOnly`.
class Attribute {
public:
    virtual ~Attribute();
    Attribute(const Attribute&) = delete;
    Attribute& operator=(const Attribute&) = delete;

    const Definition& getDefinition() const { return *definition_; }
    TypeRef getType() const { return definition_->type; }
    Kind getKind() const { return definition_->kind; }
    /// Null unless this is a group, a counted group or an entity.
    CompositeAttribute* getComposite() const;
    /// Null unless this owns or refers to entities.
    EntityLink* getLink() const;
    /// Whether it was added at run time (`Entity::addGenericAttribute`).
    virtual bool isGeneric() const { return false; }

    /// The group or entity that holds it; of an entity, the link that owns it.
    Attribute* getParent() const { return parent_; }
    /// The nearest entity above; null for a root.
    Entity* getOwnerEntity() const;
    Entity& getRootOwner() const;
    /// From the owner entity.
    AttributePath getPath() const;
    /// For messages: `Cabinet "A1"`, or `Width of Cabinet "A1"`.
    std::string describe() const;

    Flags getOwnFlags() const { return flags_; }
    void setOwnFlags(Flags flags);
    bool isHidden() const { return hasFlag(Hidden); }
    bool isReadOnly() const { return hasFlag(ReadOnly | Derived); }
    bool isDerived() const { return hasFlag(Derived); }
    /// Whether its entity needs a value of it, which an edit may not empty: its definition says so, and, where the need
    /// depends on another value of the entity (`neededWhen`), that value is what the definition names.
    bool isNeeded() const;

    /// False while it has its default.
    bool isSet() const { return setting_ != nullptr; }
    /// False for a number without a value, and for an empty text or curve.
    bool isDefined() const;
    const Value& getValue() const { return setting_ ? setting_->value : definition_->defaultValue; }
    /// SI. Takes an integer too, and throws when undefined.
    double doubleVal() const;
    std::int64_t intVal() const;
    bool boolVal() const;
    /// The choice; `Yes_t` or `No_t` for a yes/no.
    TypeRef typeVal() const;
    const Curve& curveVal() const;
    /// In the clear.
    std::string passwordVal() const;
    /// As shown to the user, and as `setValue` takes it: "5 kW", in the definition's unit. A password is masked, and an
    /// entity gives its name.
    std::string toString() const;
    /// As saved: in the unit that it was written in. A password is enciphered.
    std::string toFileText() const;

    /// "1200 mm", "Yes", "Cylinder". A number without a unit is in the definition's. A password's mask changes nothing.
    void setValue(std::string_view text);
    void setValue(TypeRef choice) { setValue(choice.getName()); }
    /// Also for an integer or a count, when the number is whole.
    void setSIValue(double value);
    void setBool(bool value) { store({value}); }
    void setCurve(Curve curve) { store({std::move(curve)}); }
    /// Takes the value of a like attribute, or its being unset.
    void copyValue(const Attribute& source);
    /// Back to the default; a group resets all values in it.
    void reset();

protected:
    Attribute(const Definition& definition, Attribute* parent);

    enum class Change { Value, Structure };
    /// Runs an operation that is its own inverse, records it for undo and tells the change hook.
    void change(Change what, std::function<void()> toggle);
    void store(Setting setting);
    [[noreturn]] void fail(std::string_view reason) const;

private:
    friend CompositeAttribute;
    friend Entity;
    friend EntityLink;
    friend class RestoredValue;

    bool hasFlag(Flags flags) const;
    /// What the derivation of a derived text makes of its entity.
    std::string derivedText() const;
    void replaceSetting(std::unique_ptr<Setting> setting);
    template <class T>
    const T& valueAs(std::string_view what) const;

    const Definition* definition_;
    Attribute* parent_;
    std::unique_ptr<Setting> setting_;
    Flags flags_;
};

/// Gives an attribute a temporary value and puts back, however the scope ends, what it held before: its value of any
/// kind with the unit that it was given in, or its default. A null attribute is left alone.
class RestoredValue {
public:
    RestoredValue(Attribute* attribute, std::string_view temporary);
    ~RestoredValue();
    RestoredValue(const RestoredValue&) = delete;
    RestoredValue& operator=(const RestoredValue&) = delete;

private:
    Attribute* attribute_;
    std::optional<Setting> previous_;
};

/// A group of attributes. Constness is shallow, as with a pointer: what a const group finds can be changed.
class CompositeAttribute : public Attribute {
public:
    const std::vector<std::unique_ptr<Attribute>>& attributes() const { return attributes_; }
    auto beginAttributes() const { return attributes_.begin(); }
    auto endAttributes() const { return attributes_.end(); }

    /// Among this group's own members only.
    Attribute* findMember(TypeRef type) const;
    /// Descends into groups, shallowest first, but not into counted groups or other entities.
    Attribute* findAttribute(TypeRef type) const;
    /// Finds each step in that way. After a link, the path goes on in the linked entity.
    Attribute* findAttribute(const AttributePath& path) const;
    /// The links, in any group, that may own an entity of that type, shallowest first.
    std::vector<EntityLink*> getAvailableEntityLinks(TypeRef type) const;

    // These throw `ModelError`, naming the entity, when there is no such attribute.

    Attribute& operator[](const AttributePath& path) const;
    CompositeAttribute& group(const AttributePath& path) const;
    EntityLink& link(const AttributePath& path) const;
    double number(const AttributePath& path) const { return (*this)[path].doubleVal(); }
    /// Nothing when it is undefined.
    std::optional<double> optionalNumber(const AttributePath& path) const;
    std::int64_t integer(const AttributePath& path) const { return (*this)[path].intVal(); }
    bool isYes(const AttributePath& path) const { return (*this)[path].boolVal(); }
    TypeRef choice(const AttributePath& path) const { return (*this)[path].typeVal(); }
    const Curve& curve(const AttributePath& path) const { return (*this)[path].curveVal(); }
    std::string text(const AttributePath& path) const { return (*this)[path].toString(); }

    using Attribute::setSIValue;
    using Attribute::setValue;
    void setValue(const AttributePath& path, std::string_view text) { (*this)[path].setValue(text); }
    void setValue(const AttributePath& path, TypeRef choice) { (*this)[path].setValue(choice); }
    void setSIValue(const AttributePath& path, double value) { (*this)[path].setSIValue(value); }

protected:
    CompositeAttribute(const Definition& definition, Attribute* parent);

private:
    friend Attribute;
    friend Entity;

    std::unique_ptr<Attribute> makeMember(const Definition& definition);
    /// Of a counted group.
    void resize(std::size_t count);

    std::vector<std::unique_ptr<Attribute>> attributes_;
};

} // namespace EntityModel
