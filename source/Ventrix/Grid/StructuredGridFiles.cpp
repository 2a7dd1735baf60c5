// The grid file, the summary and the dump.

#include "Foundation/Streams/CheckedCount.h"
#include "Foundation/Streams/FileStreams.h"
#include "Foundation/Streams/Lines.h"
#include "Foundation/Text/LineScanner.h"
#include "Foundation/Zip/OutputFile.h"
#include "Ventrix/Grid/GridSummary.h"
#include "Ventrix/Grid/StructuredGrid.h"

#include <fmt/core.h>

namespace Ventrix {

using CustomStreams::readLine;

namespace {

constexpr const char* axisLetters = "XYZ";

/// A count below 0, or beyond what the rest of the file could hold, is refused as an unreadable one is, rather than
/// sizing the list by it: a damaged count would take memory without bound before the first node failed. A node that
/// is not a finite number is damage too, since no writer writes one, and the cells beside it would have no width.
std::vector<double> readNodes(std::istream& stream)
{
    int count = 0;
    if (Utilities::scanLine(readLine(stream), Utilities::anyWord, count) < 2 || count < 0 ||
        !CustomStreams::canHold(stream, count))
        throw std::runtime_error("Error reading number of nodes!\n");
    std::vector<double> nodes(count);
    for (double& node : nodes)
        if (Utilities::scanLine(readLine(stream), node) < 1 || !std::isfinite(node))
            throw std::runtime_error("Error reading node value!\n");
    return nodes;
}

struct Interval {
    double width;
    double start;
};

std::vector<Interval> intervalsOf(std::span<const double> nodes)
{
    std::vector<Interval> intervals;
    for (std::size_t i = 1; i < nodes.size(); ++i)
        intervals.push_back({nodes[i] - nodes[i - 1], nodes[i - 1]});
    return intervals;
}

std::string largestAspectRatio(const std::array<Interval, 3>& largest, const std::array<Interval, 3>& smallest)
{
    double most = 1;
    std::string label;
    for (int a = 0; a < 3; ++a) {
        for (int b = 0; b < 3; ++b) {
            if (const double ratio = largest[a].width / smallest[b].width; a != b && ratio > most) {
                most = ratio;
                label = fmt::format(" ({}/{})", axisLetters[a], axisLetters[b]);
            }
        }
    }
    return fmt::format("{:g}{}", most, label);
}

std::string largestExpansionRatio(const NodeCoordinates& nodes)
{
    double most = 0;
    std::string text = "0 @ X = 0 m";
    for (int axis = 0; axis < 3; ++axis) {
        const auto cells = intervalsOf(nodes[axis]);
        for (std::size_t i = 1; i < cells.size(); ++i) {
            const auto [narrow, wide] = std::minmax(cells[i - 1].width, cells[i].width);
            if (wide / narrow > most) {
                most = wide / narrow;
                text = fmt::format("{:g} @ {} = {:g} m", most, axisLetters[axis], cells[i].start);
            }
        }
    }
    return text;
}

char letter(bool flag)
{
    return flag ? 'Y' : 'N';
}

std::string sideLetters(const StructuredGrid::SideFlags& flags, int cell)
{
    std::string letters;
    for (const BitSet& side : flags)
        letters += letter(side[cell]);
    return letters;
}

} // namespace

void StructuredGrid::readFile(const std::string& path)
{
    FileSystem::Kvifstream file(path);
    if (!file)
        throw std::runtime_error("Failed to open input grid file!\n");
    if (readLine(file) != typeLine)
        throw std::runtime_error("Failed to read input grid file!\n");
    read(file, 0);
}

void StructuredGrid::read(std::istream& stream, int)
{
    nodes_ = {readNodes(stream), readNodes(stream), readNodes(stream)};
    setDimensions();
    clearCellMarks();
}

/// Written aside and renamed into place, so that a full disk or a kill leaves the grid file that was there whole.
void StructuredGrid::writeFile(const std::string& path, bool withConnectivity) const
{
    FileSystem::OutputFile file(path);
    if (!file)
        throw std::runtime_error("Failed to open output grid file!\n");
    write(file, withConnectivity);
    file.commit();
}

void StructuredGrid::write(std::ostream& stream, bool) const
{
    stream << typeLine << '\n';
    for (int axis = 0; axis < 3; ++axis) {
        stream << fmt::format("N{} {}\n", axisLetters[axis], nodes_[axis].size());
        for (const double node : nodes_[axis])
            stream << fmt::format("{:.17e}\n", node);
    }
}

GridSummary StructuredGrid::writeGridSummary() const
{
    if (std::ranges::any_of(nodes_, [](const auto& nodes) { return nodes.size() < 2; }))
        return {};

    const std::string count = formatCount(cellCount());
    GridSummary summary{{"Grid Summary.Grid Cell Count Simple", count},
                        {"Grid Summary.Grid Cell Count",
                         fmt::format("{} ({} x {} x {})", count, dimensions_[0], dimensions_[1], dimensions_[2])},
                        {"Grid Summary.Maximum Expansion Ratio", largestExpansionRatio(nodes_)}};
    std::array<Interval, 3> largest, smallest;
    for (int axis = 0; axis < 3; ++axis) {
        const auto cells = intervalsOf(nodes_[axis]);
        const auto add = [&](std::string_view kind, const Interval& cell) {
            summary[fmt::format("Grid Summary.{0} Cells.{0} {1}", kind, axisLetters[axis])] =
                fmt::format("{:g} @ {:g} m", cell.width, cell.start);
        };
        add("Largest", largest[axis] = std::ranges::max(cells, {}, &Interval::width));
        add("Smallest", smallest[axis] = std::ranges::min(cells, {}, &Interval::width));
        summary[fmt::format("Grid Summary.Grid Size in {}", axisLetters[axis])] = std::to_string(cells.size());
    }
    summary["Grid Summary.Maximum Aspect Ratio"] = largestAspectRatio(largest, smallest);
    return summary;
}

void StructuredGrid::writeCellDump(const std::string& path) const
{
    FileSystem::Kvofstream file(path);
    for (int cell = 0; cell < cellCount() && file; ++cell) {
        const auto [i, j, k] = cellIndices(cell);
        const auto fraction = [&](int dir) {
            return openAreaFractions[dir].empty() ? 1 : openAreaFractions[dir][cell];
        };
        file << fmt::format("Cell= {}\ni= {}\nj= {}\nk= {}\n", cell, i, j, k)
             << fmt::format("Flow=   {}\nSolid=  {}\nDummy=  {}\nHybrid= {}\n", letter(isFlowCell(cell)),
                            letter(isSolidCell(cell)), letter(isDummyCell(cell)), letter(isHybridCell(cell)))
             << fmt::format("Open Area Fractions: {:g} {:g} {:g}\n", fraction(0), fraction(1), fraction(2))
             << fmt::format("Open Faces: {} \nWall Faces: {} \nBoundary Faces: {} \n", sideLetters(openSides, cell),
                            sideLetters(wallSides, cell), sideLetters(boundarySides, cell));
    }
}

} // namespace Ventrix
