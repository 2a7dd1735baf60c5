#pragma once

/// Plates that are thinner than the grid. Both operations are collective.
namespace Ventrix {

class CompositeRegion;
class SolutionMatrix;

/// Gives each face of the plate a temperature of its own, lets the cells on both sides exchange heat with that instead
/// of with each other, and fills the temperatures of the object's monitor.
void applyThinSolidConduction(CompositeRegion& plate, SolutionMatrix& matrix);

/// Stores the sunlight that the plate absorbs in the monitor of its conduction face.
void sumThinSolidRadiation(const CompositeRegion& plate);

} // namespace Ventrix
