#pragma once

#include "CFDGeometry/Vector.h"
#include "EntityModel/Entity.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace RoomConstructor {
class RoomGeometryBuilder;
}

namespace EntityModel {
class DataFactory;
}

namespace DavoroDED {

/// A tool of the 3D view that takes points picked there. While it is active a click hands it a point in place of
/// selecting; Enter finishes it and Escape drops what it took.
class Creator {
public:
    virtual ~Creator() = default;
    /// The identifier of its action, and its text in the Tools menu.
    virtual std::string name() const = 0;
    virtual std::string text() const = 0;
    /// Whether the definitions hold what it makes: a tool that is not is shown disabled, its reason as its tip.
    virtual bool isAvailable(const EntityModel::DataFactory&, std::string& /*why*/) const { return true; }
    /// Whether it can start on the selection; `why` says what it needs when it cannot.
    virtual bool canStart(const EntityModel::Entities& selection, std::string& why) const = 0;
    virtual void start(const EntityModel::Entities& selection) = 0;
    /// The point of a click: on the surface that the click met, or in its plane when it has one.
    virtual void addPoint(const CFDGeometry::Point& point) = 0;
    /// The plane, y = height, that its points lie in; none to take points on surfaces.
    virtual std::optional<double> plane() const { return std::nullopt; }
    /// Returns whether it is done; false leaves it taking points.
    virtual bool finish() = 0;
    virtual void cancel() = 0;
    /// What it has to say to the user, such as a distance; empty for nothing.
    virtual std::string status() const = 0;
};

/// The distance between two picked points.
class MeasureToolCreator : public Creator {
public:
    std::string name() const override { return "measure"; }
    std::string text() const override { return "Measure"; }
    bool canStart(const EntityModel::Entities&, std::string&) const override { return true; }
    void start(const EntityModel::Entities&) override { points_.clear(); }
    void addPoint(const CFDGeometry::Point& point) override;
    bool finish() override { return true; }
    void cancel() override { points_.clear(); }
    std::string status() const override;
    /// In m, once two points are taken.
    std::optional<double> distance() const;

private:
    std::vector<CFDGeometry::Point> points_;
};

} // namespace DavoroDED

namespace RoomConstructor {

/// Gives the selected board the outline of the points clicked in the plane of its top, as one undo step.
class PolygonCreator : public DavoroDED::Creator {
public:
    explicit PolygonCreator(RoomGeometryBuilder& builder) : builder_(builder) {}
    std::string name() const override { return "polygon"; }
    std::string text() const override { return "Polygon Outline"; }
    bool canStart(const EntityModel::Entities& selection, std::string& why) const override;
    void start(const EntityModel::Entities& selection) override;
    std::optional<double> plane() const override { return top_; }
    void addPoint(const CFDGeometry::Point& point) override;
    bool finish() override;
    void cancel() override;
    std::string status() const override;

private:
    RoomGeometryBuilder& builder_;
    EntityModel::Entity* board_ = nullptr;
    std::optional<double> top_;
    std::vector<CFDGeometry::Point> points_; ///< in the board's frame
    std::string status_;
};

} // namespace RoomConstructor
