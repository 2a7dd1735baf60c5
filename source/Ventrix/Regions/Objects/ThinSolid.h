#pragma once

#include <span>

/// Plates that are thinner than the grid.
namespace Ventrix {

struct BndrySource;
class CompositeRegion;
class SolutionMatrix;

/// Whether the source is the heat of a plate.
bool heatsAsThinSolid(const BndrySource& source);

/// How the heat that a plate gives its cells enters their equations.
enum class PlateFlows {
    /// On the source, with the plate's slope on the cells' diagonals; relaxed when the project says so.
    Implicit,
    /// On the source alone, each side's flow a tenth of the way from the one kept to the new one: the plates that
    /// radiate, whose sides the exchange of the whole room ties together.
    Relaxed
};

/// Gives each face of the plates a temperature of its own, lets the cells on both sides exchange heat with that instead
/// of with each other, and fills the temperatures of the objects' monitors, with one reduction. Collective.
/// The sunlight on them and the radiation of their sides take part.
void applyThinSolidConduction(std::span<CompositeRegion* const> plates, SolutionMatrix& matrix,
                              PlateFlows flows = PlateFlows::Implicit);

/// Stores the sunlight that the plate absorbs in the monitor of its conduction face. Collective.
void sumThinSolidRadiation(const CompositeRegion& plate);

} // namespace Ventrix
