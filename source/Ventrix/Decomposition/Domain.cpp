#include "Ventrix/Decomposition/Domain.h"

namespace Ventrix {

std::vector<int> positionsIn(std::span<const int> items, int count)
{
    std::vector<int> positions(count, -1);
    for (int position = 0; position < std::ssize(items); ++position)
        positions[items[position]] = position;
    return positions;
}

DomainNumbering::DomainNumbering(const Domain& domain, const ComputationalGrid& modelGrid)
    : cells(positionsIn(domain.cells, modelGrid.cellCount())), interiorCells(cells),
      faces(positionsIn(domain.faces, modelGrid.faceCount()))
{
    domain.haloCells.forEachSet([&](std::size_t cell) { interiorCells[domain.cells[cell]] = -1; });
}

} // namespace Ventrix
