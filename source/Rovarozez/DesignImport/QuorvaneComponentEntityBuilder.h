#pragma once

#include "Rovarozez/DesignImport/QuorvaneEntityBuilderBase.h"

namespace Quorvane {

/// Makes a component from a design part that is no board: a detailed one of solids in groups, with its solder balls,
/// materials, terminals and heat sources, or a two-resistor one.
class QuorvaneComponentEntityBuilder final : public QuorvaneEntityBuilderBase {
public:
    using QuorvaneEntityBuilderBase::QuorvaneEntityBuilderBase;

    /// Null when nothing was made.
    static EntityModel::Entity* createComponentEntity(const QuorvanePart& part, EntityModel::Entity* parentEntity,
                                                      const Geometry::Transform& parentTransform,
                                                      NamedEntities& namedEntities);

    bool visitChildren(const QuorvanePart& part) override;
    void visit(const QuorvaneSolderBall& ball) override;
    void visit(const QuorvaneCompositeGeometryObject& part) override;
    void visit(const QuorvaneSimplifiedLayerPart& layer) override;
    void visit(const QuorvaneSimplifiedLayeredPart& part) override;
    void visit(const QuorvaneBasicPart& part) override;

private:
    EntityModel::Entity* parentEntityFor(const QuorvanePart& part) const;
    /// The room-axes frame that the part is placed in.
    Geometry::Transform referenceOf(const QuorvanePart& part) const;
    EntityModel::Entity* makeComponentEntity(const QuorvanePart& part);
    void writeComponentPlacement(const QuorvanePart& part, bool detailed);
    void makeTwoResistorComponent(const QuorvaneBasicPart& part);
    EntityModel::Entity* makeSubcomponentGroup(const QuorvanePart& part);
    void fillObstruction(EntityModel::Entity& obstruction, const QuorvaneBasicPart& part,
                         const Geometry::Transform& reference);
    EntityModel::Entity* materialEntityFor(const QDomElement& material);

    std::map<const QuorvanePart*, EntityModel::Entity*> partEntities_;
    EntityModel::Entity* componentEntity_ = nullptr;
    EntityModel::Entity* solderBallGroup_ = nullptr;
};

/// Moves the entity to just before the first encapsulant among its owner's, so that those fill only what is left.
void moveBeforeFirstEncapsulant(EntityModel::Entity& entity);

} // namespace Quorvane
