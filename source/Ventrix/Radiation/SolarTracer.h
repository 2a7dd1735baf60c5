#pragma once

#include "CFDGeometry/Vector.h"

#include <map>
#include <vector>

namespace Ventrix {

class RadiationProgress;
class SolutionMatrix;
struct SolarRadiationSettings;

struct SolarStatistics {
    int numberOfRays = 0;
    int numberOfEstimatedDissipationFaces = 0;
    int numberOfDissipationFaces = 0;
    // s
    double rayTracingTime = 0;
    double correctionTime = 0;
    double boundaryDissipationTime = 0;
};

/// Where the sunlight that comes through the windows ends up.
struct SolarLoad {
    std::vector<float> irradiance;            ///< by cell, W/m²
    std::vector<float> dissipation;           ///< by cell, W
    std::map<int, float> boundaryDissipation; ///< by face, W: for the plates and, with sky radiation, the walls
    std::map<int, float> diffuseFlux;         ///< by cell before a wall, W/m²
    SolarStatistics statistics;
};

/// The unit vector along which the light travels.
CFDGeometry::Vector sunDirection(const SolarRadiationSettings& settings);

/// Follows the sun through the cells of the whole model, on one process. After a cancel the load is incomplete.
///
/// A cell that any ray crosses is lit as a whole, with the mean intensity of its rays. These start on the windows or,
/// with back tracing, where the way from a lit face or cell towards the sun meets one. Rays from the windows deposit
/// no more than they bring.
SolarLoad solveSolarRadiation(const SolutionMatrix& matrix, const SolarRadiationSettings& settings,
                              RadiationProgress& progress);

} // namespace Ventrix
