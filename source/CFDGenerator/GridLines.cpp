#include "CFDGenerator/GridLines.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace CFDGenerator {

namespace {

/// The width that a cell may have grows by this much for each metre from a narrow one: neighbours differ by e^slope.
constexpr double slope = 1;
/// How much wider than a narrow cell the width allowed at its side is.
constexpr double step = 2;

int cellsFor(double count)
{
    constexpr double rounding = 1e-6;
    return std::max(1, static_cast<int>(std::ceil(count - rounding)));
}

std::vector<double> mergedEdges(double low, double high, std::vector<GridEdge> edges)
{
    std::ranges::sort(edges, {}, [](const GridEdge& edge) { return std::pair(edge.tolerance, edge.position); });
    std::set<double> lines{low, high};
    for (const auto [position, tolerance] : edges)
        if (position > low && position<high&& * lines.lower_bound(position - tolerance)> position + tolerance)
            lines.insert(position);
    return {lines.begin(), lines.end()};
}

/// The width allowed at each line.
std::vector<double> allowedWidths(const std::vector<double>& lines, double largestCell)
{
    std::vector<double> widths(lines.size(), largestCell);
    const auto limit = [&](std::size_t at, std::size_t from) {
        const double gap = std::abs(lines[at] - lines[from]);
        widths[at] = std::min({widths[at], step * gap, widths[from] + slope * gap});
    };
    for (std::size_t i = 1; i < lines.size(); ++i)
        limit(i, i - 1);
    for (std::size_t i = lines.size() - 1; i > 0; --i)
        limit(i - 1, i);
    for (std::size_t i = 1; i < lines.size(); ++i)
        limit(i, i - 1);
    return widths;
}

/// The allowed width over a gap rises from each end, and is flat between. Equal steps of the integral of dx / width
/// give its cells.
class GapDivision {
public:
    GapDivision(double length, double lowWidth, double highWidth, double largestCell)
        : length_(length), lowWidth_(lowWidth), highWidth_(highWidth),
          peak_(std::min(largestCell, 0.5 * (lowWidth + highWidth + slope * length)))
    {
    }

    double cellCount() const
    {
        const double flat = length_ - (2 * peak_ - lowWidth_ - highWidth_) / slope;
        return rampCells(lowWidth_) + flat / peak_ + rampCells(highWidth_);
    }

    /// From the low end, after that many cells.
    double distanceAfter(double cells) const
    {
        if (cells <= rampCells(lowWidth_))
            return lowWidth_ * std::expm1(slope * cells) / slope;
        if (const double rest = cellCount() - cells; rest <= rampCells(highWidth_))
            return length_ - highWidth_ * std::expm1(slope * rest) / slope;
        return (peak_ - lowWidth_) / slope + (cells - rampCells(lowWidth_)) * peak_;
    }

private:
    double rampCells(double endWidth) const { return std::log(peak_ / endWidth) / slope; }

    double length_, lowWidth_, highWidth_, peak_;
};

} // namespace

std::vector<double> gridLines(double low, double high, std::vector<GridEdge> edges, double largestCell)
{
    const std::vector<double> lines = mergedEdges(low, high, std::move(edges));
    const std::vector<double> widths = allowedWidths(lines, largestCell);
    std::vector<double> nodes{low};
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const GapDivision gap(lines[i] - lines[i - 1], widths[i - 1], widths[i], largestCell);
        const int cells = cellsFor(gap.cellCount());
        for (int k = 1; k < cells; ++k)
            nodes.push_back(lines[i - 1] + gap.distanceAfter(gap.cellCount() * k / cells));
        nodes.push_back(lines[i]);
    }
    return nodes;
}

} // namespace CFDGenerator
