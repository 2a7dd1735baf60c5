#include "Rovarozez/DesignImport/PowerMap.h"

#include "Rovarozez/DesignImport/QuorvaneTolerance.h"

#include <algorithm>

namespace Quorvane {

using Geometry::Bound2D;
using Geometry::Vec2;

namespace {

double areaOf(const Bound2D& rectangle)
{
    const Vec2 size = rectangle.getHigh() - rectangle.getLow();
    return size.x * size.y;
}

} // namespace

bool centreLess(const Bound2D& a, const Bound2D& b)
{
    const Vec2 ca = a.getCentre(), cb = b.getCentre();
    return ca.x < cb.x || (ca.x == cb.x && ca.y < cb.y);
}

PowerMap makeSingleCellMap(const Bound2D& rectangle)
{
    PowerMap map;
    map.cells_.push_back({rectangle, nullptr});
    return map;
}

std::vector<Bound2D> splitAtPoint(const Bound2D& rectangle, Vec2 point)
{
    if (!rectangle.contains(point))
        return {rectangle};
    const std::array<Vec2, 4> corners = rectangle.getCorners();
    if (std::ranges::any_of(corners, [&](const Vec2& corner) { return nearlyEqual(corner, point); }))
        return {rectangle};
    // A cut closer than the tolerance to an edge would leave a strip that no piece covers, and lose its power.
    const Vec2 low = rectangle.getLow(), high = rectangle.getHigh();
    for (const auto& [value, lowEdge, highEdge] :
         {std::tuple{&point.x, low.x, high.x}, std::tuple{&point.y, low.y, high.y}})
        if (nearlyEqual(*value, lowEdge))
            *value = lowEdge;
        else if (nearlyEqual(*value, highEdge))
            *value = highEdge;

    std::vector<Bound2D> pieces;
    for (const Vec2& corner : corners) {
        Bound2D piece(point);
        piece.unite(corner);
        const Vec2 size = piece.getHigh() - piece.getLow();
        if (!nearlyEqual(size.x, 0) && !nearlyEqual(size.y, 0))
            pieces.push_back(piece);
    }
    return pieces.size() > 1 ? pieces : std::vector{rectangle};
}

std::vector<Bound2D> splitAtCorners(const Bound2D& rectangle, const Bound2D& other)
{
    std::vector<Bound2D> pieces{rectangle};
    for (const Vec2& corner : other.getCorners()) {
        std::vector<Bound2D> split;
        for (const Bound2D& piece : pieces)
            std::ranges::copy(splitAtPoint(piece, corner), std::back_inserter(split));
        pieces = std::move(split);
    }
    return pieces;
}

bool PowerMap::hasValidArea() const
{
    return !cells_.empty() && cells_.front().area.isValid();
}

Bound2D PowerMap::bounds() const
{
    Bound2D all;
    for (const PowerMapCell& cell : cells_)
        all.unite(cell.area);
    return all;
}

void PowerMap::insertOrMerge(PowerMapCell cell)
{
    const auto first = std::ranges::lower_bound(cells_, cell.area, centreLess, &PowerMapCell::area);
    if (first == cells_.end() || centreLess(cell.area, first->area)) {
        cells_.insert(first, std::move(cell));
        return;
    }
    if (!first->areaPower)
        first->areaPower = std::move(cell.areaPower);
    else if (cell.areaPower)
        first->areaPower->add(*cell.areaPower);
}

std::vector<Bound2D> PowerMap::splitCellsAt(const Bound2D& rectangle)
{
    const Bound2D all = bounds();
    if (!rectangle.isValid() || !(all.contains(rectangle) || all.overlaps(rectangle)))
        return {};
    std::vector<Bound2D> remaining{rectangle};
    std::vector<PowerMapCell> cut;
    for (std::size_t i = 0; i < cells_.size();) {
        const Bound2D area = cells_[i].area;
        // Only a corner within the cell cuts it: most cells are passed over without making any pieces.
        const std::array<Vec2, 4> corners = rectangle.getCorners();
        if (std::ranges::none_of(corners, [&](const Vec2& corner) { return area.contains(corner); })) {
            ++i;
            continue;
        }
        const std::vector<Bound2D> parts = splitAtCorners(area, rectangle);
        if (parts.size() == 1) {
            ++i;
            continue;
        }
        const std::unique_ptr<AreaPower> power = std::move(cells_[i].areaPower);
        for (const Bound2D& part : parts) {
            std::unique_ptr<AreaPower> share = power ? power->clone() : nullptr;
            if (share)
                share->scale(areaOf(part) / areaOf(area));
            cut.push_back({part, std::move(share)});
        }
        std::vector<Bound2D> split;
        for (const Bound2D& piece : remaining)
            std::ranges::copy(splitAtCorners(piece, area), std::back_inserter(split));
        remaining = std::move(split);
        cells_.erase(cells_.begin() + static_cast<std::ptrdiff_t>(i));
    }
    for (PowerMapCell& cell : cut)
        insertOrMerge(std::move(cell));
    return remaining;
}

void PowerMap::addArea(const PowerMapCell& cell)
{
    if (!hasValidArea())
        return;
    const std::vector<Bound2D> pieces = splitCellsAt(cell.area);
    if (!cell.areaPower)
        return;
    for (const Bound2D& piece : pieces) {
        auto share = cell.areaPower->clone();
        share->scale(areaOf(piece) / areaOf(cell.area));
        insertOrMerge({piece, std::move(share)});
    }
}

void PowerMap::merge(const PowerMap& other)
{
    Bound2D all = bounds();
    all.unite(other.bounds());
    PowerMap result = makeSingleCellMap(all);
    for (const PowerMap* map : {static_cast<const PowerMap*>(this), &other})
        if (map->hasValidArea())
            for (const PowerMapCell& cell : map->cells_)
                result.addArea(cell);
    *this = std::move(result);
}

} // namespace Quorvane
