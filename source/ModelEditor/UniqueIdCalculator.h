#pragma once

#include "EntityModel/Checker.h"

#include <string>
#include <vector>

namespace DavoroDED {

/// Keeps identifiers apart: of two entities with the same value of an identifier attribute, the later in the order of
/// the file gets the lowest free "<value>_<n>". An empty value stays empty.
class UniqueIdCalculator : public EntityModel::Calculator {
public:
    enum class IDMode {
        WholeModel = 0,     ///< no two in the model share a value
        WithinBoundary = 1, ///< no two below the same nearest boundary entity
    };

    UniqueIdCalculator(IDMode mode, std::vector<std::string> attributes);

    /// An entity type that bounds the scope of mode 1.
    void addLevelBoundary(const std::string& type);
    const std::vector<std::string>& levelBoundaries() const { return boundaries_; }

    void calculateDerivedData(Geometry::Part& root) override;
    /// The same on a model without parts.
    void calculate(EntityModel::Entity& root) const;

private:
    const EntityModel::Entity& scopeOf(const EntityModel::Entity& entity) const;

    IDMode mode_;
    std::vector<std::string> attributes_;
    std::vector<std::string> boundaries_;
};

} // namespace DavoroDED
