#pragma once

#include <cstddef>

namespace Ventrix {

class SettingsText;

enum class RadiationMethod { RayTracing = 0, Hemisphere = 1 };

/// The radiative exchange between surfaces, and how its view factors are found.
struct HeatRadiationSettings {
    bool active = true;
    bool simplified = true; ///< the modelling level: "Simplified" or "Full"
    bool debug = false;
    RadiationMethod radiationMethod = RadiationMethod::RayTracing;
    bool useViewFactorAdjustment = false;
    bool useObjectSurfaceSplitter = false;
    float minimumAreaThreshold = 0; ///< %
    bool storeSurfaceRadiation = false;
    bool useGeometricalOutline = false;
    bool useGpuAbsorptionFactor = false;
    bool forceSparseMatrix = false;
    bool useRemeshing = true;
    bool useSymmetryBCs = false;
    double pruningFactor = 1e-4; ///< smaller absorption factors are dropped

    // Of the hemisphere method; -1 in a file of the other method
    int hemisphereBaseSize = -1;
    int polygonRefinement = -1;
    int surfaceRefinementLevel = -1;

    // Of ray tracing
    std::size_t requestedSamples = 100000;
    std::size_t minimumSamplesPerTriangle = 3;
    std::size_t raysPerSample = 64;

    /// The block must be there. A line that it lacks reads as "No" or 0, but for the sample counts and the pruning.
    void describe(const SettingsText& text);
    /// Whether the factors that were stored with the other settings serve these too.
    bool givesSameFactors(const HeatRadiationSettings& other) const;
};

} // namespace Ventrix
