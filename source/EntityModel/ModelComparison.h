#pragma once

#include "EntityModel/Entity.h"

#include <iosfwd>
#include <set>

namespace EntityModel {

/// Compares two models attribute by attribute. Entities are matched by ID; numbers a and b are equal when
/// |a - b| <= tolerance * max(1, |a|, |b|), so that the tolerance is relative for large values and absolute near 0.
class ModelComparison {
public:
    /// One finding: the object, the attribute (empty when the object itself differs) and the two values.
    struct Difference {
        std::string object;
        TypeRef type;
        std::string attribute;
        std::string value;
        std::string testValue;
    };

    /// Attribute names, with blanks or underscores.
    void setIgnoredAttributes(std::set<std::string> names);
    /// Entity types, names or IDs; their whole subtrees are passed over.
    void setIgnoredEntities(std::set<std::string> names);
    void setIgnoreHiddenStatus(bool ignore) { ignoreHidden_ = ignore; }
    /// Whether an attribute is saved follows from the model here, so this changes nothing; it is kept for command
    /// files that give it.
    void setIgnoreSaveableStatus(bool ignore) { ignoreSaveable_ = ignore; }
    /// Whether a value is defined at all.
    void setIgnoreValidity(bool ignore) { ignoreValidity_ = ignore; }
    /// Of the entities of a list and the targets of a reference.
    void setIgnoreListOrder(bool ignore) { ignoreListOrder_ = ignore; }
    /// Compares curves of different lengths over the points they share, in place of reporting the length.
    void setCompareDifferentLengthArray(bool compare) { compareDifferentLength_ = compare; }
    void setDoubleTolerance(double tolerance) { doubleTolerance_ = tolerance; }
    void setCurveTolerance(double tolerance) { curveTolerance_ = tolerance; }

    /// True when they are the same; the differences are kept for the report.
    bool compare(const Entity& model, const Entity& test);
    const std::vector<Difference>& getDifferences() const { return differences_; }
    /// A line for each difference, or with `summarise` a count for each entity type.
    void reportDifferences(std::ostream& out, const std::string& prefix, bool summarise) const;

private:
    bool isIgnored(const Entity& entity) const;
    void compareEntities(const Entity& a, const Entity& b);
    void compareMembers(const CompositeAttribute& a, const CompositeAttribute& b, const Entity& owner);
    bool sameValue(const Attribute& a, const Attribute& b) const;
    bool sameNumber(double a, double b, double tolerance) const;
    std::string listText(const Attribute& attribute) const;
    void add(const Entity& owner, const std::string& attribute, std::string value, std::string testValue);

    std::set<TypeRef> ignoredAttributes_;
    std::set<std::string> ignoredEntities_;
    bool ignoreHidden_ = false;
    bool ignoreSaveable_ = false;
    bool ignoreValidity_ = false;
    bool ignoreListOrder_ = false;
    bool compareDifferentLength_ = false;
    double doubleTolerance_ = 1e-5;
    double curveTolerance_ = 1e-5;
    std::vector<Difference> differences_;
};

} // namespace EntityModel
