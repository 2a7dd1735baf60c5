#pragma once

#include <array>
#include <iosfwd>
#include <string_view>

namespace Ventrix {

/// The points in the assembly of a velocity component at which a watched face's equation is noted.
enum class FaceEquationStage { Initial = 0, Transport = 1, Boundaries = 2, Pressure = 3, Gravity = 4, Final = 5 };

std::string_view faceEquationStageName(FaceEquationStage stage);

/// The momentum equation of one face, for debugging.
struct FaceEquationInfo {
    /// What one direction adds to the central coefficient and to the source.
    struct Transport {
        float convectionCoefficient = 0, convection = 0;
        float diffusionCoefficient = 0, diffusion = 0;
    };
    static constexpr int storedStages = 5;

    int faceIndex = -1;
    int direction = 0;
    int lowCell = -1, highCell = -1;
    std::array<std::array<bool, 2>, 3> blocked{}; ///< by axis and side
    float area = 0, openAreaFraction = 1;
    float velocity = 0;
    std::array<Transport, 3> transport{}; ///< by axis
    float momentumAp = 0, momentumSu = 0;
    float pressureSu = 0, lowPressure = 0, highPressure = 0;
    std::array<float, storedStages> stageSu{}, stageAp{};

    void write(std::ostream& out) const;
};

} // namespace Ventrix
