#pragma once

#include "Foundation/BitSet.h"
#include "Ventrix/Matrix/TransportRules.h"

#include <vector>

namespace Ventrix {

/// The fog in the air. The moisture equation carries it along with the vapour, so its latent heat is released wherever
/// the fog that arrives differs from the fog that is there.
struct CondensedWater {
    std::vector<float> amount; ///< per cell, kg/kg
    std::vector<float> slope;  ///< per cell, 1/K: how much of it a kelvin more would evaporate
    float latentHeat = 0;      ///< K: over the reference specific heat
    float diffusionRatio = 1;  ///< of the moisture's face conductances to the temperature's
};

/// Adds that heat for the faces with fog on either side, and flags their cells.
template <class Faces, class T>
void addCondensateTransport(const Faces& faces, std::span<const float> massFlux, std::span<const float> conductance,
                            const CondensedWater& fog, BitSet& reachedCells, Equations<T> equations)
{
    faces.forEach([&](InnerFace face) {
        if (!(fog.amount[face.low] + fog.amount[face.high] > 0))
            return;
        reachedCells.set(face.low, true);
        reachedCells.set(face.high, true);

        // What each cell receives from the other, by diffusion and with the flow
        const float flux = massFlux[face.slot], diffusion = fog.diffusionRatio * conductance[face.slot];
        const T intoLow = fog.latentHeat * (diffusion + std::max(-flux, 0.0f));
        const T intoHigh = fog.latentHeat * (diffusion + std::max(flux, 0.0f));
        const T excess = fog.amount[face.low] - fog.amount[face.high];
        const T lowSlope = fog.slope[face.low], highSlope = fog.slope[face.high];
        equations.addSources(face.low, intoLow * (lowSlope - highSlope), intoLow * excess);
        equations.addSources(face.high, intoHigh * (highSlope - lowSlope), -intoHigh * excess);
        equations.addLowCoefficient(face.slot, intoLow * highSlope);
        equations.addHighCoefficient(face.slot, intoHigh * lowSlope);
    });
}

} // namespace Ventrix
