#pragma once

#include "CFDGeometry/Shapes/Ray.h"
#include "EntityModel/Entity.h"
#include "Geometry/Bound.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace RoomConstructor {
class RoomGeometryBuilder;
}

namespace GraphicalView {

/// Which way is up in the view, for all views of the process.
class GlobalCoordinates {
public:
    enum class UpDirection { YUp = 0, ZUp = 1 };
    static void setUpDirection(UpDirection direction) { up_ = direction; }
    static UpDirection upDirection() { return up_; }

private:
    static inline UpDirection up_ = UpDirection::YUp;
};

/// How near, in m, a picked point must lie to a corner of a shape to be taken as that corner.
class ShapeSnapGrid {
public:
    static void setTolerance(double metres) { tolerance_ = metres; }
    static double tolerance() { return tolerance_; }
    /// The corner of the triangles within the tolerance of the point, else the point itself.
    static CFDGeometry::Point snap(const CFDGeometry::Point& point, const std::vector<CFDGeometry::Triangle>& near);

private:
    static inline double tolerance_ = 1e-9;
};

/// The shapes of a model as the 3D view draws them, and the entity that a ray picks among them.
class Shape3DGenerator {
public:
    /// One entity's shape, in room coordinates.
    struct Item {
        EntityModel::Entity* entity;
        std::string type;
        Geometry::Bound bound;
        std::vector<CFDGeometry::Triangle> triangles;
        bool holdsOthers = false; ///< it encloses shapes of entities below it: the view draws its edges
    };
    struct Pick {
        EntityModel::Entity* entity;
        CFDGeometry::Point point; ///< where the ray first met it
        double distance;          ///< in lengths of the ray's direction
    };

    Shape3DGenerator(RoomConstructor::RoomGeometryBuilder& builder, std::string name, std::string displayName);

    const std::string& name() const { return name_; }
    const std::string& displayName() const { return displayName_; }
    RoomConstructor::RoomGeometryBuilder& builder() const { return builder_; }

    /// A type without one has priority 0.
    void setEntityPickPriority(const std::string& type, int priority);
    int entityPickPriority(const std::string& type) const;
    const std::map<std::string, int>& pickPriorities() const { return priorities_; }

    /// Builds the parts of the model afresh and takes their shapes. Null empties the view.
    void generate(EntityModel::Entity* root);
    const std::vector<Item>& items() const { return items_; }
    const Geometry::Bound& bound() const { return bound_; }
    std::size_t triangleCount() const;

    /// Of the entities that the ray meets, the one of the highest priority; of equals the nearest.
    std::optional<Pick> pick(const CFDGeometry::Ray& ray) const;

private:
    RoomConstructor::RoomGeometryBuilder& builder_;
    std::string name_;
    std::string displayName_;
    std::map<std::string, int> priorities_;
    std::vector<Item> items_;
    Geometry::Bound bound_;
};

} // namespace GraphicalView
