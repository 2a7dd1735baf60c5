#pragma once

#include <iosfwd>
#include <span>
#include <vector>

namespace Ventrix {

/// The outside state along one side of a structured grid, cell by cell.
struct BoundaryFields {
    int direction = -1; ///< the axis normal to the boundary
    int side = -1;      ///< 0 low, 1 high
    float distance = 0; ///< m
    std::vector<int> cells;
    std::vector<std::vector<float>> fields; ///< by the index of the variable, then like `cells`
    /// m/s: the velocity's components at the centres of the cells beyond, as the source's cells there average their
    /// faces' velocities, by axis, then like `cells`; none in a model without flow
    std::vector<std::vector<float>> cellVelocities;
    /// m²: the wall potential at the centres of the cells beyond, from which the cells beside the side take their
    /// distance to the walls beyond it, like `cells`, -1 where the air beyond reaches no wall; none in a model that
    /// takes no distance to the walls
    std::vector<float> wallPotentials;
    /// kg/(m s): the source's turbulent viscosity in the cells beyond, like `cells`; none where the source's model
    /// transports no k and epsilon
    std::vector<float> turbulentViscosities;
    std::vector<float> cellFlows;           ///< kg/s; computed by the matrix and not stored
    /// kg/s: of the temperature's conduction between each cell and the outside, with the equation's coefficients;
    /// computed by the matrix and not stored, empty until it has assembled the temperature
    std::vector<float> cellConductances;

    /// Renumbers the cells, dropping those that the map sends to -1.
    void Reset(std::span<const int> map);

    void read(std::istream& in);
    void write(std::ostream& out) const;

    bool operator==(const BoundaryFields&) const = default;
};

} // namespace Ventrix
