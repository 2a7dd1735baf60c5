#pragma once

#include "EntityModel/Entity.h"
#include "Rovarozez/DesignImport/QuorvaneBasicPart.h"
#include "Rovarozez/DesignImport/QuorvanePartVisitorConst.h"

#include <QtCore/QString>

#include <map>

namespace Quorvane {

using NamedEntities = std::map<QString, EntityModel::Entity*>;

/// Where a part goes in its owner's frame: the straightened body in room axes, and its low corner and turn there.
struct PartPlacement {
    QuorvanePlacedGeometry geometry; ///< in room axes
    Geometry::Transform relative;    ///< from the owner's frame
    Geometry::Vec3 origin;           ///< the low corner, in the owner's frame
    Geometry::Vec3 size() const { return geometry.bound.getSize(); }
};

/// What the board and component builders share: where their entities go, the terminals of a part with their groups,
/// arrays and pins, and the heat sources of its power maps.
class QuorvaneEntityBuilderBase : public QuorvanePartVisitorConst {
public:
    QuorvaneEntityBuilderBase(EntityModel::Entity* parentEntity, const Geometry::Transform* parentTransform,
                              NamedEntities* namedEntities)
        : parentEntity(parentEntity), parentTransform(parentTransform), namedEntities(namedEntities)
    {
    }

    bool visitChildren(const QuorvanePart&) override { return true; }
    void visit(const QuorvaneSolderBall&) override {}
    void visit(const QuorvaneCompositeGeometryObject&) override {}
    void visit(const QuorvaneBasicPart&) override {}

    static PartPlacement placementOf(const QuorvanePart& part, const Geometry::Transform& reference);
    /// The three ordered angles of the turn, about z, y and x of the owner.
    static void writeAngles(EntityModel::Entity& entity, const Geometry::Transform& turn);
    static void writePlacement(EntityModel::Entity& entity, const PartPlacement& placement);
    /// Each point "x,z" of its (x, z), in m.
    static std::string outlineText(const Points3D& points);

protected:
    EntityModel::Entity* modelRoot() const;
    void buildTerminals(const QuorvanePart& part, EntityModel::Entity* entity, const Geometry::Transform& transform);
    EntityModel::Entity* terminalGroupEntity(const QDomElement& terminal, const QuorvanePart& part,
                                             EntityModel::Entity* entity);
    struct ArrayIndex {
        int x = -1;
        int y = -1;
        bool valid = false;
    };
    EntityModel::Entity* buildTerminal(const QDomElement& terminal, const QuorvanePart& part,
                                       EntityModel::Entity* group, const Geometry::Transform& transform,
                                       ArrayIndex index, const QString& suffix);
    /// The centre of the face of the part that the terminal faces out of.
    static void writePinPosition(EntityModel::Entity& terminal, const QDomElement& element, const QuorvanePart& part);
    Points3D groupNodes(EntityModel::Entity* group);
    void setGroupNodes(EntityModel::Entity* group, const Points3D& nodes);
    void buildPowerSources(const QuorvaneBasicPart& part, EntityModel::Entity* entity,
                           const Geometry::Transform& transform);
    void buildPowerMapSources(const QDomElement& source, const QuorvaneBasicPart& part, EntityModel::Entity* entity,
                              const Geometry::Transform& transform);

    EntityModel::Entity* parentEntity;
    const Geometry::Transform* parentTransform;
    std::map<QString, EntityModel::Entity*> terminalGroups;
    std::map<EntityModel::Entity*, Points3D> groupNodeLists;
    NamedEntities* namedEntities;
};

} // namespace Quorvane
