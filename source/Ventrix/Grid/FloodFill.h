#pragma once

#include <vector>

// The walks through open faces that both kinds of grid share. `Grid` has `forEachOpenNeighbour(cell, visit)`.

namespace Ventrix {

/// Gives `value` to the seed and to every cell that open faces lead to through cells that hold `unvisited`.
/// Returns how many there are.
template <class Grid, class Value>
int floodFill(const Grid& grid, int seed, std::vector<Value>& field, Value unvisited, Value value)
{
    field[seed] = value;
    int count = 0;
    for (std::vector<int> pending{seed}; !pending.empty(); ++count) {
        const int cell = pending.back();
        pending.pop_back();
        grid.forEachOpenNeighbour(cell, [&](int neighbour) {
            if (field[neighbour] == unvisited) {
                field[neighbour] = value;
                pending.push_back(neighbour);
            }
        });
    }
    return count;
}

template <class Grid>
void labelComponents(const Grid& grid, std::vector<int>& sizes, std::vector<int>& label)
{
    sizes.clear();
    label.assign(grid.cellCount(), -1);
    for (int cell = 0; cell < grid.cellCount(); ++cell)
        if (label[cell] == -1 && grid.isOwnedFlowCell(cell))
            sizes.push_back(floodFill(grid, cell, label, -1, static_cast<int>(sizes.size())));
}

/// The owned flow cells that the seed does not reach.
template <class Grid>
std::vector<int> unreachedCells(const Grid& grid, int seed, std::vector<float>& reached)
{
    reached.assign(grid.cellCount(), 0.0f);
    floodFill(grid, seed, reached, 0.0f, 1.0f);
    std::vector<int> cells;
    for (int cell = 0; cell < grid.cellCount(); ++cell)
        if (reached[cell] == 0 && grid.isOwnedFlowCell(cell))
            cells.push_back(cell);
    return cells;
}

} // namespace Ventrix
