#include "Ventrix/Grid/GridSummary.h"

#include "Ventrix/Grid/ComputationalGrid.h"

#include <fmt/format.h>

namespace Ventrix {

namespace {

constexpr std::string_view axisLetters = "XYZ";

std::string formatPosition(const Point& point)
{
    return fmt::format("@ {:g}, {:g}, {:g} m", point.x, point.y, point.z);
}

/// The first cell or face whose score is above the start and all before it; none while no score has passed the start.
struct Record {
    double score;
    int holder = -1;

    void offer(double candidate, int index)
    {
        if (candidate > score)
            *this = {candidate, index};
    }
};

/// The axes of the longest and of the shortest edge; of equal edges, the first.
std::pair<int, int> extremeAxes(const Vector& size)
{
    int longest = 0;
    int shortest = 0;
    for (int axis = 1; axis < 3; ++axis) {
        longest = size[axis] > size[longest] ? axis : longest;
        shortest = size[axis] < size[shortest] ? axis : shortest;
    }
    return {longest, shortest};
}

} // namespace

std::string formatCount(std::uint64_t count)
{
    std::string text = std::to_string(count);
    if (count >= 100'000)
        for (auto position = std::ssize(text) - 3; position > 0; position -= 3)
            text.insert(position, 1, ' ');
    return text;
}

std::string formatFaceFigure(const ComputationalGrid& grid, int face, double figure)
{
    return fmt::format("{:g} ({}) {}", figure, axisLetters[grid.faceDirection(face)],
                       formatPosition(grid.faceCentre(face)));
}

void summariseCellSizes(const ComputationalGrid& grid, GridSummary& summary)
{
    if (grid.cellCount() == 0)
        return;
    // Widths are sought from -1e10 m up and from 1e10 m down (the smallest as the largest negative), the ratio from 0.
    std::array<Record, 3> largest{{{-1e10}, {-1e10}, {-1e10}}};
    std::array<Record, 3> smallest{{{-1e10}, {-1e10}, {-1e10}}};
    Record aspect{0};
    for (int cell = 0; cell < grid.cellCount(); ++cell) {
        const Vector size = grid.cellBounds(cell).size();
        for (int axis = 0; axis < 3; ++axis) {
            largest[axis].offer(size[axis], cell);
            smallest[axis].offer(-size[axis], cell);
        }
        const auto [longest, shortest] = extremeAxes(size);
        aspect.offer(size[longest] / size[shortest], cell);
    }

    const auto addWidth = [&](std::string_view kind, int axis, int cell) {
        if (cell < 0)
            return;
        const Box box = grid.cellBounds(cell);
        summary[fmt::format("Grid Summary.{0} Cells.{0} {1}", kind, axisLetters[axis])] =
            fmt::format("{:g} {}", box.width(axis), formatPosition(box.min));
    };
    for (int axis = 0; axis < 3; ++axis) {
        addWidth("Largest", axis, largest[axis].holder);
        addWidth("Smallest", axis, smallest[axis].holder);
    }
    if (aspect.holder < 0)
        return;
    const Box box = grid.cellBounds(aspect.holder);
    const auto [longest, shortest] = extremeAxes(box.size());
    summary["Grid Summary.Maximum Aspect Ratio"] = fmt::format("{:g} ({}/{}) {}", aspect.score, axisLetters[longest],
                                                               axisLetters[shortest], formatPosition(box.min));
}

void summariseExpansion(const ComputationalGrid& grid, GridSummary& summary)
{
    Record expansion{0};
    for (int face = 0; face < grid.faceCount(); ++face) {
        const auto [low, high] = grid.faceCells(face);
        if (low < 0 || high < 0)
            continue;
        const double lowWidth = grid.cellBounds(low).width(grid.faceDirection(face));
        const double highWidth = grid.cellBounds(high).width(grid.faceDirection(face));
        expansion.offer(std::max(lowWidth, highWidth) / std::min(lowWidth, highWidth), face);
    }
    if (expansion.holder >= 0)
        summary["Grid Summary.Maximum Expansion Ratio"] = formatFaceFigure(grid, expansion.holder, expansion.score);
}

} // namespace Ventrix
