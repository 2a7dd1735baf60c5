#pragma once

#include "Ventrix/Radiation/RadiationSurface.h"

#include <memory>

namespace Ventrix {

class SolutionMatrix;

/// Turns the factors between surfaces into terms of the energy equation. It follows the plain sources of each
/// assembly and only moves their heat, so that none is lost where a face does not radiate.
class RadiativeCoupling {
public:
    virtual ~RadiativeCoupling() = default;

    /// Finds the surfaces' temperatures and what they exchange. Collective.
    virtual void apply(bool addToEquation) = 0;
};

// The matrix and the surfaces, whose regions are face regions, must outlive the coupling.

/// Every surface exchanges heat with every other, by its absorption factors.
std::unique_ptr<RadiativeCoupling> makeFullCoupling(SolutionMatrix& matrix, RadiationSurfaces& surfaces);
/// Heated surfaces, taken as black, radiate into the air before the regions that they see.
std::unique_ptr<RadiativeCoupling> makeSimplifiedCoupling(SolutionMatrix& matrix, RadiationSurfaces& surfaces);

} // namespace Ventrix
