#pragma once

#include "Rovarozez/DesignImport/QuorvaneEntityBuilderBase.h"

namespace Quorvane {

class QuorvaneSimplifiedLayerPart;

/// Makes one board, or the substrate of a package, from a design part: its placement and shape, and the design's own
/// description of it as one block or as layers of items.
class QuorvanePCBEntityBuilder final : public QuorvaneEntityBuilderBase {
public:
    using QuorvaneEntityBuilderBase::QuorvaneEntityBuilderBase;

    /// Null when nothing was made.
    static EntityModel::Entity* createPcbEntity(const QuorvanePart& part, EntityModel::Entity* parentEntity,
                                                const Geometry::Transform& parentTransform,
                                                NamedEntities& namedEntities);

    bool visitChildren(const QuorvanePart&) override { return false; }
    void visit(const QuorvaneCompositeGeometryObject& part) override;
    void visit(const QuorvaneSimplifiedLayerPart&) override {}
    void visit(const QuorvaneSimplifiedLayeredPart& part) override;
    void visit(const QuorvaneBasicPart& part) override;
    using QuorvaneEntityBuilderBase::visit;

private:
    void makeBoardEntity(const QuorvanePart& part);
    void fillLayer(const QuorvaneSimplifiedLayerPart& layer, const EntityModel::AttributePath& layerPath);
    void fillLayerItem(const QuorvanePart& item, const EntityModel::AttributePath& itemPath,
                       const Geometry::Transform& reference);

    EntityModel::Entity* pcbEntity_ = nullptr;
};

bool isPcbPart(const QuorvanePart* part);
bool isPackageOrSubstrate(const QuorvanePart& part);
/// (k, k, k), or (kx, ky, kz) without a "k".
Geometry::Vec3 conductivityVectorOf(const QDomElement& material);
/// The material of a block of the design, under `prefix`.
void writeMaterialBlock(EntityModel::Entity& entity, const EntityModel::AttributePath& prefix,
                        const QDomElement& material);
/// Of the design's conductivities, turned into room axes: |kx|, |kz|, |ky|.
Geometry::Vec3 roomConductivities(const QDomElement& material);

} // namespace Quorvane
