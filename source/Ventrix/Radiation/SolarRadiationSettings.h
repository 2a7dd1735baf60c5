#pragma once

#include <array>

namespace Ventrix {

class SettingsText;

/// The sun, and how its rays are followed.
struct SolarRadiationSettings {
    bool active = false;
    float intensity = 200;                    ///< direct normal flux, W/m²
    std::array<float, 3> direction{0, -1, 0}; ///< in which the rays travel; of any length
    float diffuseIntensity = 0;               ///< W/m²
    int faceSubdivision = 1;                  ///< samples along each edge of a face
    bool ignoreReflectedRadiation = false;
    bool allowSkyRadiation = false;
    float skyTemperature = 20; ///< °C
    bool useIntensityFieldMethod = false;
    int solutionType = 0; ///< 1: surface field; any other: whole field
    int maxNumberOfIterations = 0;
    bool useBackTracingMethod = false;
    int targetSurfaceType = 0; ///< 1: only walls
    bool includeSemiTransparentObjects = false;
    bool allowExternalThinBoundaryDissipation = false;

    void describe(const SettingsText& text);
};

} // namespace Ventrix
