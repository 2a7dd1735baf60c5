#pragma once

#include "Ventrix/Decomposition/DecompositionSettings.h"
#include "Ventrix/Grid/StructuredGrid.h"

#include <array>
#include <vector>

namespace Ventrix {

/// Chooses the lattice of boxes into which a structured grid is cut.
class StructuredPartitioner {
public:
    /// The number of domains along each axis.
    using Lattice = std::array<int, 3>;

    /// Of the settings it uses the direction, the number of domains and the weighting.
    StructuredPartitioner(const StructuredGrid& grid, const DecompositionSettings& settings)
        : grid_(grid), settings_(settings)
    {
    }

    /// The lattice of least cost, the first of equals. Throws when the direction allows none.
    Lattice partition() const;

    /// The ways to write `number` as a product of 1, 2 or 3 factors, each at least 2 unless it is the only one.
    static std::vector<Lattice> factorize(int number, int factorCount);

private:
    /// Shapes 0 to 6 cut x, y, z, xy, xz, yz and xyz.
    std::vector<Lattice> latticesOfShape(int shape) const;
    /// The number of faces on the cuts.
    float areaCost(const Lattice& lattice) const;
    /// Adds the difference between the most and the fewest cells that any domain has to solve.
    float smartCost(const Lattice& lattice) const;

    const StructuredGrid& grid_;
    const DecompositionSettings& settings_;
};

} // namespace Ventrix
