#include "Ventrix/Regions/BoundaryFields.h"

#include "Foundation/Streams/KeywordReader.h"
#include "Ventrix/Regions/Gather.h"

#include <istream>
#include <ostream>
#include <string>

namespace Ventrix {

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
        readLine(in);
        for (float& value : fields.emplace_back(cells.size()))
            readKeyed(in, "", "boundary field value!", value);
    }

    // The velocities at the cells' centres follow only where there are any, so a record of a model without flow, and
    // one written before they were kept, reads as it did.
    cellVelocities.clear();
    const std::istream::pos_type next = in.tellg();
    std::string line;
    if (!std::getline(in, line) || !line.starts_with("CellVelocities ")) {
        in.clear();
        in.seekg(next);
        return;
    }
    in.seekg(next);
    const std::size_t componentCount =
        readKeyedCount(in, "CellVelocities", "number of boundary field cell velocities!");
    for (std::size_t i = 0; i < componentCount; ++i) {
        readLine(in);
        for (float& value : cellVelocities.emplace_back(cells.size()))
            readKeyed(in, "", "boundary field cell velocity!", value);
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
        out << "Field " << i << '\n';
        for (std::size_t j = 0; j < cells.size(); ++j)
            out << fields[i].at(j) << '\n';
    }

    if (cellVelocities.empty())
        return;
    out << "CellVelocities " << cellVelocities.size() << '\n';
    for (std::size_t i = 0; i < cellVelocities.size(); ++i) {
        out << "Component " << i << '\n';
        for (std::size_t j = 0; j < cells.size(); ++j)
            out << cellVelocities[i].at(j) << '\n';
    }
}

} // namespace Ventrix
