#include "Ventrix/Regions/BoundaryFields.h"

#include "Foundation/Streams/KeywordReader.h"
#include "Ventrix/Regions/Gather.h"

#include <istream>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>

namespace Ventrix {

namespace {

/// Ends the title of a field that the side holds no values of, such as one that a zoom-in's source has not solved: the
/// side is closed to it. Written without it, as it once was, the record could not be written at all.
constexpr std::string_view noValues = " none";

/// Whether the next line is `key` (or, with `prefix`, starts with it), leaving the stream where it was.
bool nextLineIs(std::istream& in, std::string_view key, bool prefix = false)
{
    const std::istream::pos_type next = in.tellg();
    std::string line;
    const bool found = std::getline(in, line) && (prefix ? line.starts_with(key) : line == key);
    in.clear();
    in.seekg(next);
    return found;
}

} // namespace

void BoundaryFields::Reset(std::span<const int> map)
{
    std::vector<int> kept, sources;
    for (int i = 0; i < std::ssize(cells); ++i)
        if (map[cells[i]] >= 0) {
            kept.push_back(map[cells[i]]);
            sources.push_back(i);
        }
    for (auto* all : {&fields, &cellVelocities})
        for (std::vector<float>& values : *all)
            followItems(cells.size(), sources, values);
    followItems(cells.size(), sources, wallPotentials);
    followItems(cells.size(), sources, turbulentViscosities);
    followItems(cells.size(), sources, cellFlows);
    followItems(cells.size(), sources, cellConductances);
    cells = std::move(kept);
}

void BoundaryFields::read(std::istream& in)
{
    using namespace CustomStreams;
    readLine(in);
    readKeyed(in, "Direction", "boundary field direction!", direction);
    readKeyed(in, "Side", "boundary field side!", side);
    readKeyed(in, "Distance", "boundary field distance!", distance);

    cells.assign(readKeyedCount(in, "Cells", "number of cells for boundary field!"), -1);
    for (int& cell : cells)
        readKeyed(in, "", "boundary field cell index!", cell);

    const std::size_t fieldCount = readKeyedCount(in, "Fields", "number of boundary fields!");
    fields.clear();
    for (std::size_t i = 0; i < fieldCount; ++i) {
        const bool none = readLine(in).ends_with(noValues);
        for (float& value : fields.emplace_back(none ? 0 : cells.size()))
            readKeyed(in, "", "boundary field value!", value);
    }

    // The velocities at the cells' centres and the wall potential beyond follow only where there are any, so a record
    // of a model without flow or wall distance, and one written before they were kept, reads as it did.
    cellVelocities.clear();
    wallPotentials.clear();
    if (nextLineIs(in, "CellVelocities ", true)) {
        const std::size_t componentCount =
            readKeyedCount(in, "CellVelocities", "number of boundary field cell velocities!");
        for (std::size_t i = 0; i < componentCount; ++i) {
            readLine(in);
            for (float& value : cellVelocities.emplace_back(cells.size()))
                readKeyed(in, "", "boundary field cell velocity!", value);
        }
    }
    if (nextLineIs(in, "WallPotentials")) {
        readLine(in);
        wallPotentials.resize(cells.size());
        for (float& value : wallPotentials)
            readKeyed(in, "", "boundary field wall potential!", value);
    }
    // So do the turbulent viscosities beyond.
    turbulentViscosities.clear();
    if (nextLineIs(in, "TurbulentViscosities ", true)) {
        turbulentViscosities.assign(
            readKeyedCount(in, "TurbulentViscosities", "number of boundary field turbulent viscosities!"), 0.0f);
        if (turbulentViscosities.size() != cells.size())
            throw std::runtime_error("Error reading boundary field turbulent viscosities: one for each cell!\n");
        for (float& value : turbulentViscosities)
            readKeyed(in, "", "boundary field turbulent viscosity!", value);
    }
}

void BoundaryFields::write(std::ostream& out) const
{
    out << "BoundaryFields\nDirection " << direction << "\nSide " << side << "\nDistance " << distance << '\n';
    out << "Cells " << cells.size() << '\n';
    for (const int cell : cells)
        out << cell << '\n';

    out << "Fields " << fields.size() << '\n';
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (fields[i].empty() && !cells.empty()) {
            out << "Field " << i << noValues << '\n';
            continue;
        }
        out << "Field " << i << '\n';
        for (std::size_t j = 0; j < cells.size(); ++j)
            out << fields[i].at(j) << '\n';
    }

    if (!cellVelocities.empty()) {
        out << "CellVelocities " << cellVelocities.size() << '\n';
        for (std::size_t i = 0; i < cellVelocities.size(); ++i) {
            out << "Component " << i << '\n';
            for (std::size_t j = 0; j < cells.size(); ++j)
                out << cellVelocities[i].at(j) << '\n';
        }
    }
    if (!wallPotentials.empty()) {
        out << "WallPotentials\n";
        for (std::size_t j = 0; j < cells.size(); ++j)
            out << wallPotentials.at(j) << '\n';
    }
    if (!turbulentViscosities.empty()) {
        out << "TurbulentViscosities " << turbulentViscosities.size() << '\n';
        for (std::size_t j = 0; j < cells.size(); ++j)
            out << turbulentViscosities.at(j) << '\n';
    }
}

} // namespace Ventrix
