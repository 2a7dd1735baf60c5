#pragma once

#include "Rovarozez/DesignImport/QuorvaneEntityBuilderBase.h"
#include "Rovarozez/DesignImport/QuorvaneObject.h"

namespace Quorvane {

/// Makes the entity of each object of a design's tree: boards by the board builder, all else by the component builder,
/// each under the entity of the object that holds it.
class QuorvaneEntityBuilder final : public QuorvaneObjectVisitorConst {
public:
    explicit QuorvaneEntityBuilder(EntityModel::Entity* parentEntity) : rootEntity_(parentEntity) {}

    void visit(const QuorvaneObject& object) override;
    EntityModel::Entity* entityOf(const QuorvaneObject& object) const;

private:
    EntityModel::Entity* rootEntity_;
    std::map<const QuorvaneObject*, EntityModel::Entity*> createdEntities_;
    NamedEntities namedEntities_;
};

/// The entity made for each top-level object, in order, without those that got none. Throws "Parent not found" for an
/// object whose holder got no entity.
EntityModel::Entities buildEntities(const std::vector<std::unique_ptr<QuorvaneObject>>& objects,
                                    EntityModel::Entity* parentEntity);

} // namespace Quorvane
