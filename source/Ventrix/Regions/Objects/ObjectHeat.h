#pragma once

/// The heat of an object that passes no air through itself, as terms of the energy equation. Both are collective.
namespace Ventrix {

class CompositeRegion;
class SolutionMatrix;

/// Spreads the heat evenly over the surfaces that touch air.
void applySurfaceHeat(const CompositeRegion& object, SolutionMatrix& matrix);

/// Releases the heat, or holds the temperature, in the object's porous volume or else in its grille.
void applyResistanceHeat(const CompositeRegion& object, SolutionMatrix& matrix);

} // namespace Ventrix
