#include "ModelEditor/Creator.h"

#include "EntityModel/EntityEditor.h"
#include "EntityModel/UndoStack.h"
#include "Geometry/RoomConstructor/RoomGeometryBuilder.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace DavoroDED {

void MeasureToolCreator::addPoint(const CFDGeometry::Point& point)
{
    if (points_.size() == 2)
        points_.clear(); // a third click starts the next measurement
    points_.push_back(point);
}

std::optional<double> MeasureToolCreator::distance() const
{
    if (points_.size() < 2)
        return std::nullopt;
    return CFDGeometry::distance(points_[0], points_[1]);
}

std::string MeasureToolCreator::status() const
{
    if (const auto metres = distance()) {
        // Two points of one plane differ across it by the rounding of their sums alone: shown as the 0 it is.
        const auto component = [&](double difference) {
            return std::abs(difference) <= 1e-9 * std::max(1.0, *metres) ? 0.0 : difference;
        };
        return fmt::format("Distance: {:.4g} m (dx {:.4g}, dy {:.4g}, dz {:.4g})", *metres,
                           component(points_[1].x - points_[0].x), component(points_[1].y - points_[0].y),
                           component(points_[1].z - points_[0].z));
    }
    return points_.empty() ? "Click the first point." : "Click the second point.";
}

} // namespace DavoroDED

namespace RoomConstructor {

using namespace EntityModel;

bool PolygonCreator::canStart(const Entities& selection, std::string& why) const
{
    if (selection.size() == 1 && selection.front()->getType().getName() == "PCB")
        return true;
    why = "Select the one board to outline.";
    return false;
}

void PolygonCreator::start(const Entities& selection)
{
    cancel();
    board_ = selection.front();
    const Geometry::Part& part = builder_.buildPart(*board_);
    top_ = part.getBound().getHigh().y;
    builder_.deleteParts();
    status_ = "Click the corners in the plane of the board, then press Enter.";
}

void PolygonCreator::addPoint(const CFDGeometry::Point& point)
{
    if (!board_)
        return;
    const Geometry::Part& part = builder_.buildPart(*board_);
    points_.push_back(part.getTransform().inverse().transformedVector(point));
    builder_.deleteParts();
    status_ = fmt::format("{} corner(s); Enter gives the board this outline.", points_.size());
}

bool PolygonCreator::finish()
{
    if (!board_)
        return true;
    if (points_.size() < 3) {
        status_ = "An outline needs three corners at least.";
        return false;
    }
    // Corners clicked at one place, or along one line, enclose nothing: the board would be given no area and vanish.
    double twiceArea = 0;
    for (std::size_t at = 0; at < points_.size(); ++at) {
        const CFDGeometry::Point& from = points_[at];
        const CFDGeometry::Point& to = points_[(at + 1) % points_.size()];
        twiceArea += from.x * to.z - to.x * from.z;
    }
    if (std::abs(twiceArea) / 2 < 1e-9) {
        points_.clear();
        status_ = "These corners enclose no area: click the corners again, then press Enter.";
        return false;
    }
    std::string outline;
    for (const CFDGeometry::Point& corner : points_)
        outline += fmt::format("{}{:.6g},{:.6g}", outline.empty() ? "" : ", ", corner.x, corner.z);
    try {
        const UndoStackOpener step(*board_, "Polygon Outline");
        // The outline first: a text that it refuses changes nothing, and the shape never fails.
        EntityEditor::setValue(*board_, AttributePath("Outline"), outline);
        EntityEditor::setValue(*board_, AttributePath("Shape"), "Polygon");
        status_ = "The board has its outline.";
    } catch (const std::exception& error) {
        status_ = std::string("The outline could not be given: ") + error.what();
    }
    board_ = nullptr;
    top_.reset();
    points_.clear();
    return true;
}

void PolygonCreator::cancel()
{
    board_ = nullptr;
    top_.reset();
    points_.clear();
    status_.clear();
}

std::string PolygonCreator::status() const
{
    return status_;
}

} // namespace RoomConstructor
