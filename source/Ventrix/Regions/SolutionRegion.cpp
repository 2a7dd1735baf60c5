#include "Ventrix/Regions/SolutionRegion.h"

#include "Foundation/Streams/BinaryIO.h"
#include "Ventrix/Attributes/Record.h"

#include <stdexcept>

namespace Ventrix {

namespace {

struct Indicator {
    bool SolutionRegion::*member;
    const char* key;
    const char* error;
};

constexpr std::array<Indicator, 5> indicators{{
    {&SolutionRegion::hasFixFlow, "HasFixFlow", "Error reading flow source indicator!\n"},
    {&SolutionRegion::hasFixPressure, "HasFixPressure", "Error reading fix pressure indicator!\n"},
    {&SolutionRegion::has1DPressureLink, "Has1DPressureLink", "Error reading 1D pressure link indicator!\n"},
    {&SolutionRegion::hasHeatFlux, "HasHeatFlux", "Error reading heat flux indicator!\n"},
    {&SolutionRegion::hasControlledFlow, "HasControlledFlow", "Error reading controlled flow indicator!\n"},
}};

void describe(SolutionRegion& region, Record r)
{
    constexpr auto countError = "Error reading number of solution region cells!\n";
    r.scanned("SolutionRegion", "Error reading solution region number!\n", region.number);
    r.scanned("Material", "Error reading solution region material number!\n", region.materialNumber);
    for (const auto& [member, key, error] : indicators) {
        int value = region.*member;
        r.scanned(key, error, value);
        region.*member = value == 1;
    }
    int count = static_cast<int>(region.cells.size());
    r.scanned("Cells", countError, count);
    r.require(count >= 0, countError);
    r.items(region.cells, count,
            [&](int& cell) { r.scanned("", "Error reading solution region cell index!\n", cell); });
}

/// The start of a binary record.
struct BinaryHead {
    std::int32_t number;
    std::int32_t materialNumber;
    std::array<std::int32_t, indicators.size()> flags;
    std::int32_t cellCount;
};

/// Keeps, in each of the lists that is not empty, the entries at which `keeps(position)` holds.
template <class Keeps, class... Lists>
void keepEntries(std::size_t count, Keeps keeps, Lists&... lists)
{
    std::size_t kept = 0;
    for (std::size_t i = 0; i < count; ++i)
        if (keeps(i)) {
            ((lists.empty() ? void() : void(lists[kept] = lists[i])), ...);
            ++kept;
        }
    (lists.resize(lists.empty() ? 0 : kept), ...);
}

void renumber(std::vector<int>& cells, std::span<const int> map)
{
    for (int& cell : cells)
        cell = cell < 0 ? -1 : map[cell];
}

/// Renumbers pairs of cells, and keeps those of which both survive, with their entries in `alongside`.
template <class... Lists>
void renumberPairs(std::span<const int> map, std::vector<int>& a, std::vector<int>& b, Lists&... alongside)
{
    renumber(a, map);
    renumber(b, map);
    keepEntries(
        a.size(), [&](std::size_t i) { return a[i] >= 0 && b[i] >= 0; }, a, b, alongside...);
}

std::vector<int> positionsUpTo(std::size_t count)
{
    std::vector<int> positions(count);
    for (std::size_t i = 0; i < count; ++i)
        positions[i] = static_cast<int>(i);
    return positions;
}

} // namespace

void SolutionRegion::ReadText(std::istream& in)
{
    describe(*this, Record(in, Record::newestVersion));
}

void SolutionRegion::WriteText(std::ostream& out) const
{
    describe(const_cast<SolutionRegion&>(*this), Record(out).indented(0));
}

// A record that is cut is refused, where reading on would leave the region the indicators and cells of the one read
// before it: a file cut short by a full disk would otherwise give the run regions that no process wrote.
void SolutionRegion::ReadBinary(std::istream& in)
{
    BinaryHead head{};
    if (!CustomStreams::readBinary(in, head))
        throw std::runtime_error("Error reading solution region number!\n");
    if (!CustomStreams::readBinaryArray(in, cells, head.cellCount))
        throw std::runtime_error("Error reading solution region cell index!\n");
    number = head.number;
    materialNumber = head.materialNumber;
    for (std::size_t i = 0; i < indicators.size(); ++i)
        this->*indicators[i].member = head.flags[i] == 1;
}

void SolutionRegion::WriteBinary(std::ostream& out) const
{
    BinaryHead head{number, materialNumber, {}, static_cast<std::int32_t>(cells.size())};
    for (std::size_t i = 0; i < indicators.size(); ++i)
        head.flags[i] = this->*indicators[i].member;
    head.flags[0] = !isPassive(); // this form counts an opening as a source of flow
    CustomStreams::writeBinary(out, head);
    CustomStreams::writeBinaryArray(out, cells);
}

void SolutionRegion::Reset(std::span<const int> map)
{
    renumber(cells, map);
    std::erase(cells, -1);
}

void SolutionRegion::compactLocalCells()
{
    std::vector<int> newPosition(localCells.size(), -1);
    for (int i = 0, kept = 0; i < std::ssize(localCells); ++i)
        if (localCells[i] != -1)
            newPosition[i] = kept++;

    cells = positionsUpTo(localCells.size());
    keepEntries(
        cells.size(), [&](std::size_t i) { return newPosition[i] >= 0; }, cells, localCells, cellValues);

    for (BoundaryRecord& record : boundaryRecords) {
        renumber(record.cells, newPosition);
        keepEntries(
            record.cells.size(), [&](std::size_t i) { return record.cells[i] >= 0; }, record.cells, record.items,
            record.values);
    }

    if (std::vector<int>& held = fixValueBoundary.cells; !held.empty()) {
        held[0] = held[0] < 0 ? -1 : newPosition[held[0]];
        if (held[0] < 0)
            fixValueBoundary = {fixValueBoundary.id, {}, {}, {}};
    }

    for (FacePairRecord& record : facePairRecords)
        renumberPairs(newPosition, record.sideA, record.sideB);

    graphFaces = positionsUpTo(graph.faceLowCell.size());
    renumberPairs(newPosition, graph.faceLowCell, graph.faceHighCell, graphFaces);
    for (std::vector<int>* list : {&graph.lowerFaces, &graph.lowerFaceStart, &graph.upperFaces, &graph.upperFaceStart})
        list->clear();
}

} // namespace Ventrix
