#pragma once

#include <array>

namespace Ventrix {

struct BndrySource;
class FaceRegion;
class SolutionMatrix;

/// What a sunlit wall needs to know beside the heat that its faces absorb (`FaceRegion::faceSolarDataA`, W).
struct Sunlight {
    std::array<double, 3> direction{}; ///< unit vector
    bool skyRadiation = false;         ///< sunlit faces also radiate to the sky
    double skyTemperature = 0;         ///< °C
};

/// Adds to the energy equation what a wall exchanges with its environment: a given flux, or the heat that passes a
/// chain of resistances. Collective.
void addEnvironmentBoundary(SolutionMatrix& matrix, FaceRegion& region, const BndrySource& source,
                            const Sunlight& sunlight);

/// Whether that exchange takes in the sunlight on the wall's faces.
bool environmentTakesSunlight(const FaceRegion& wall);

inline constexpr const char* invalidSurfaceTemperature =
    "Invalid surface temperature in radiation surface temperature calculator!";

/// The root T (K) of emission T^4 + conductance T = supply, by Newton steps from `start`.
double radiatingSurfaceTemperature(double emission, double conductance, double supply, double start);

} // namespace Ventrix
