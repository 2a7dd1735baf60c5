#include "Ventrix/Radiation/Hemisphere.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>

namespace Ventrix {

using CFDGeometry::Point;
using CFDGeometry::Vector;

namespace {

/// A polygon that stands further off sees no cell.
constexpr double farAway = 1e20;

} // namespace

Hemisphere::Hemisphere(int baseSize, int edgeSubdivisions)
    : baseSize_(std::max(baseSize, 1)), edgeSubdivisions_(edgeSubdivisions), cellSize_(2 * radius_ / baseSize_)
{
    // Beyond it the number of cells overflows.
    if (baseSize_ > largestBaseSize)
        throw std::runtime_error("The hemisphere base size must not exceed " + std::to_string(largestBaseSize) + "!\n");
    // The grid itself is made when the hemisphere is first placed.
    markDisc();
}

std::size_t Hemisphere::cellCount() const
{
    return static_cast<std::size_t>(baseSize_) * baseSize_;
}

void Hemisphere::markDisc()
{
    insideDisc_.assign(cellCount(), true);
    discCellCount_ = 0;
    for (int row = 0; row < baseSize_; ++row)
        for (int column = 0; column < baseSize_; ++column) {
            const double x = cellCentre(column), y = cellCentre(row);
            // A centre on the rim is inside.
            if (radius_ * radius_ < x * x + y * y)
                insideDisc_[column + static_cast<std::size_t>(row) * baseSize_] = false;
            else
                ++discCellCount_;
        }
}

void Hemisphere::reset(const Point& centre, const Vector& normal, double radius)
{
    centre_ = centre;
    if (radius != radius_) {
        radius_ = radius;
        cellSize_ = 2 * radius_ / baseSize_;
        markDisc();
    }
    // Sized once; later resets only refill.
    owner_.assign(cellCount(), -1);
    depth_.assign(cellCount(), farAway);
    maxOwner_ = -1;

    const Vector reference = std::abs(normal.x) > 0.9 ? Vector{0, 1, 0} : Vector{1, 0, 0};
    const double lengthSquared = dot(normal, normal);
    firstAxis_ = reference;
    if (lengthSquared > 0) {
        firstAxis_ = reference - dot(reference, normal) / lengthSquared * normal;
        CFDGeometry::normalizeVector(firstAxis_);
    }
    secondAxis_ = cross(normal, firstAxis_);
}

Vector Hemisphere::onSphere(const Point& point) const
{
    const Vector offset = point - centre_;
    const double length = vectorLength(offset);
    return length > 0 ? radius_ / length * offset : radius_ * offset;
}

int Hemisphere::firstCellFrom(double coordinate) const
{
    return std::clamp(static_cast<int>(std::ceil((coordinate + radius_) / cellSize_ - 0.5)), 0, baseSize_);
}

void Hemisphere::projectPolygon(std::span<const Point> polygon, int owner)
{
    if (owner_.empty())
        throw std::runtime_error("A polygon is projected onto a hemisphere that has not been placed!\n");
    maxOwner_ = std::max(maxOwner_, owner);
    if (polygon.empty())
        return;
    traceOutline(polygon);
    // The mean of the given points alone.
    Point mean{};
    for (const Point& vertex : polygon)
        mean += vertex;
    mean = mean / static_cast<double>(polygon.size());
    fillRows(owner, distance(mean, centre_));
}

void Hemisphere::traceOutline(std::span<const Point> polygon)
{
    outline_.clear();
    const auto add = [&](const Vector& onSphere) {
        outline_.push_back({dot(onSphere, firstAxis_), dot(onSphere, secondAxis_)});
    };
    for (std::size_t i = 0; i < polygon.size(); ++i) {
        const Vector start = onSphere(polygon[i]), end = onSphere(polygon[(i + 1) % polygon.size()]);
        add(start);
        const int pieces = std::min(static_cast<int>(distance(start, end) / cellSize_), edgeSubdivisions_);
        if (pieces < 2)
            continue;
        // The edge follows a great circle, which is cut at equal angles. Equal steps along the straight edge would
        // turn through large angles where it passes close by the centre, and leave the arc there a coarse chord.
        const double cosine = dot(start, end) / (radius_ * radius_);
        const double angle = std::acos(std::clamp(cosine, -1.0, 1.0)) / pieces;
        const Vector across = radius_ * normalized(end - cosine * start);
        const double turnCosine = std::cos(angle), turnSine = std::sin(angle);
        for (auto [piece, x, y] = std::tuple(1, turnCosine, turnSine); piece < pieces; ++piece) {
            add(x * start + y * across);
            std::tie(x, y) = std::pair(x * turnCosine - y * turnSine, x * turnSine + y * turnCosine);
        }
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
        const std::size_t rowStart = static_cast<std::size_t>(row) * baseSize_;
        for (std::size_t k = 0; k + 1 < crossings_.size(); k += 2)
            for (std::size_t cell = rowStart + firstCellFrom(crossings_[k]),
                             last = rowStart + firstCellFrom(crossings_[k + 1]);
                 cell < last; ++cell)
                // The polygon projected first keeps a cell at equal depth.
                if (depth < depth_[cell]) {
                    depth_[cell] = depth;
                    owner_[cell] = owner;
                }
    }
}

Hemisphere::View Hemisphere::collectFractions() const
{
    std::vector<long long> cellsOfOwner(maxOwner_ + 1);
    long long unseenCells = 0;
    // Before the hemisphere is placed it sees nothing.
    for (std::size_t cell = 0; cell < insideDisc_.size(); ++cell)
        if (const int owner = owner_.empty() ? -1 : owner_[cell]; owner >= 0)
            ++cellsOfOwner[owner];
        else if (insideDisc_[cell])
            ++unseenCells;
    View view;
    for (int owner = 0; owner < std::ssize(cellsOfOwner); ++owner)
        if (cellsOfOwner[owner] > 0)
            view.fractions.set(owner, static_cast<double>(cellsOfOwner[owner]) / discCellCount_);
    view.seenSum = view.fractions.sum();
    view.unseenFraction = static_cast<double>(unseenCells) / discCellCount_;
    if (normaliseFractions_ && view.seenSum > 0)
        view.fractions.scale([sum = view.seenSum](int) { return 1 / sum; });
    return view;
}

} // namespace Ventrix
