// A field as a cloud of points, one for each cell of a chosen level.

#include "Ventrix/Grid/MultiLevelGrid.h"

namespace Ventrix {

using CFDGeometry::CellNumber;
using CFDGeometry::LevelGridCntrl;

namespace {

bool isSelected(const MultiLevelGrid& grid, int cell, LevelPointSampleRequest::Cells selection)
{
    using enum LevelPointSampleRequest::Cells;
    const bool solid = grid.isSolidCell(cell);
    return !grid.isDummyCell(cell) && (selection == Active || selection == (solid ? Solid : Flow));
}

bool passesFilters(const LevelPointSampleRequest& request, double value)
{
    const bool belowMin = value < request.minValue;
    const bool aboveMax = value > request.maxValue;
    if ((request.rejectBelowMin && belowMin) || (request.rejectAboveMax && aboveMax))
        return false;
    if (request.maxValue >= request.minValue)
        return true;
    return belowMin && aboveMax ? !request.rejectBelowMinAndAboveMax : !request.keepOnlyBetween;
}

void addSample(LevelPointSamples& samples, const Point& centre, const Vector& size, double value)
{
    samples.points.push_back(centre);
    samples.sizes.push_back((size.x + size.y + size.z) / 3);
    samples.values.push_back(value);
}

/// One sample for each of the nearly cubic pieces of a box.
void addSpreadSamples(LevelPointSamples& samples, const Box& box, double value)
{
    constexpr double mostPieces = 10;
    const double shortest = std::min({box.width(0), box.width(1), box.width(2)});
    std::array<int, 3> pieces;
    Vector size;
    for (int axis = 0; axis < 3; ++axis) {
        pieces[axis] = static_cast<int>(std::min(mostPieces, box.width(axis) / shortest + 0.5));
        size[axis] = box.width(axis) / pieces[axis];
    }
    for (int i = 0; i < pieces[0]; ++i)
        for (int j = 0; j < pieces[1]; ++j)
            for (int k = 0; k < pieces[2]; ++k)
                addSample(samples, box.min + Vector{(i + 0.5) * size.x, (j + 0.5) * size.y, (k + 0.5) * size.z}, size,
                          value);
}

/// Averages by volume the runs of cells that share an ancestor on one level.
class AncestorMeans {
public:
    AncestorMeans(const LevelGridCntrl& levels, int level, LevelPointSamples& samples)
        : levels_(levels), level_(level), samples_(samples)
    {
    }

    void add(int level, CellNumber number, double value)
    {
        const double volume = levels_.level(level)->cellBox(number).volume();
        while (level < level_) {
            const CellNumber parent = levels_.level(level + 1)->parentOf(number);
            if (parent < 0)
                break;
            number = parent;
            ++level;
        }
        // The level is compared with the position: a cell coarser than the chosen level stands for itself, and its
        // number on its own level may equal that of the last ancestor on the chosen one.
        if (ancestor_ != std::pair(level, number)) {
            ancestor_ = {level, number};
            const Box box = levels_.level(level)->cellBox(number);
            addSample(samples_, box.centre(), box.size(), 0);
            volume_ = integral_ = 0;
        }
        volume_ += volume;
        integral_ += volume * value;
        samples_.values.back() = integral_ / volume_;
    }

private:
    const LevelGridCntrl& levels_;
    int level_;
    LevelPointSamples& samples_;
    std::pair<int, CellNumber> ancestor_{-1, -1};
    double volume_ = 0;
    double integral_ = 0;
};

} // namespace

LevelPointSamples MultiLevelGrid::sampleLevelPoints(const LevelPointSampleRequest& request) const
{
    LevelGridCntrl halved;
    if (levels_.levelCount() == 1) {
        halved = LevelGridCntrl(CFDGeometry::LevelGrid(levels_.firstLevel()->coordinates()));
        halved.buildCoarseLevels();
    }
    const LevelGridCntrl& levels = levels_.levelCount() == 1 ? halved : levels_;
    const int level = std::min(request.level, levels.levelCount() - 1);

    LevelPointSamples samples;
    AncestorMeans means(levels, level, samples);
    for (int cell = 0; cell < cellCount(); ++cell) {
        const double value = request.field[cell] - request.valueOffset;
        if (!isSelected(*this, cell, request.cellSelection) || !passesFilters(request, value))
            continue;
        if (level > 0)
            means.add(cellLevel(cell), cellTable().cellNumber[cell], value);
        else if (request.subdivide)
            addSpreadSamples(samples, cellBounds(cell), value);
        else
            addSample(samples, cellCentre(cell), cellBounds(cell).size(), value);
    }
    return samples;
}

} // namespace Ventrix
