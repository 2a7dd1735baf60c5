#include "Ventrix/Radiation/Hemisphere.h"

#include "CFDGeometry/Shapes/Polygon.h"

#include <limits>
#include <stdexcept>
#include <tuple>
#include <utility>

namespace Ventrix {

using CFDGeometry::Point;
using CFDGeometry::Vector;

Hemisphere::Hemisphere(int baseSize, int edgeSubdivisions)
    : baseSize_(std::max(baseSize, 1)), edgeSubdivisions_(edgeSubdivisions), cellSize_(2.0 / baseSize_)
{
    constexpr int largestBaseSize = 10000;
    if (baseSize_ > largestBaseSize)
        throw std::runtime_error("The hemisphere base size must not exceed " + std::to_string(largestBaseSize) + "!\n");
    owner_.resize(baseSize_ * baseSize_);
    depth_.resize(owner_.size());
    for (int row = 0; row < baseSize_; ++row)
        for (int column = 0; column < baseSize_; ++column)
            discCellCount_ += std::hypot(cellCentre(column), cellCentre(row)) <= 1;
}

void Hemisphere::reset(const Point& centre, const Vector& normal)
{
    centre_ = centre;
    const Vector reference = std::abs(normal.x) > 0.9 ? Vector{0, 1, 0} : Vector{1, 0, 0};
    firstAxis_ = normalized(reference - dot(reference, normal) * normal);
    secondAxis_ = cross(normal, firstAxis_);
    std::ranges::fill(owner_, -1);
    std::ranges::fill(depth_, std::numeric_limits<double>::infinity());
}

int Hemisphere::firstCellFrom(double coordinate) const
{
    return std::clamp(static_cast<int>(std::ceil((coordinate + 1) / cellSize_ - 0.5)), 0, baseSize_);
}

void Hemisphere::projectPolygon(std::span<const Point> polygon, int owner)
{
    if (polygon.empty())
        return;
    if (owner >= std::ssize(cellsOfOwner_))
        cellsOfOwner_.resize(owner + 1);
    traceOutline(polygon);
    fillRows(owner, distance(CFDGeometry::polygonCentroid(polygon), centre_));
}

void Hemisphere::traceOutline(std::span<const Point> polygon)
{
    const auto add = [&](const Vector& point) {
        outline_.push_back({dot(point, firstAxis_), dot(point, secondAxis_)});
    };
    outline_.clear();
    Vector start = onSphere(polygon.back());
    for (const Point& to : polygon) {
        const Vector end = onSphere(to);
        const int pieces = std::min(static_cast<int>(distance(start, end) / cellSize_), edgeSubdivisions_);
        if (pieces > 1) { // the edge follows a great circle, which is cut at equal angles
            const double angle = std::acos(std::clamp(dot(start, end), -1.0, 1.0)) / pieces;
            const Vector across = normalized(end - dot(start, end) * start);
            const double cosine = std::cos(angle), sine = std::sin(angle);
            for (auto [piece, x, y] = std::tuple(1, cosine, sine); piece < pieces; ++piece) {
                add(x * start + y * across);
                std::tie(x, y) = std::pair(x * cosine - y * sine, x * sine + y * cosine);
            }
        }
        add(end);
        start = end;
    }
}

/// By the even-odd rule, at the centres of the cells.
void Hemisphere::fillRows(int owner, double depth)
{
    const auto [lowest, highest] = std::ranges::minmax(outline_, {}, &DiscPoint::y);
    for (int row = firstCellFrom(lowest.y), end = firstCellFrom(highest.y); row < end; ++row) {
        const double y = cellCentre(row);
        crossings_.clear();
        for (DiscPoint a = outline_.back(); const DiscPoint& b : outline_) {
            if ((a.y <= y) != (b.y <= y))
                crossings_.push_back(a.x + (y - a.y) / (b.y - a.y) * (b.x - a.x));
            a = b;
        }
        std::ranges::sort(crossings_);
        const int rowStart = row * baseSize_;
        for (std::size_t k = 0; k + 1 < crossings_.size(); k += 2)
            for (int cell = rowStart + firstCellFrom(crossings_[k]), last = rowStart + firstCellFrom(crossings_[k + 1]);
                 cell < last; ++cell)
                if (depth < depth_[cell]) {
                    depth_[cell] = depth;
                    owner_[cell] = owner;
                }
    }
}

Hemisphere::View Hemisphere::collectFractions()
{
    for (const int owner : owner_)
        if (owner >= 0)
            ++cellsOfOwner_[owner];
    View view;
    for (int owner = 0; owner < std::ssize(cellsOfOwner_); ++owner)
        if (const double cells = std::exchange(cellsOfOwner_[owner], 0); cells > 0)
            view.fractions.set(owner, cells / discCellCount_);
    view.seenSum = view.fractions.sum();
    view.unseenFraction = std::max(1 - view.seenSum, 0.0);
    return view;
}

} // namespace Ventrix
