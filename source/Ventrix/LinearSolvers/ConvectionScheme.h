#pragma once

#include <algorithm>
#include <cmath>
#include <optional>
#include <string_view>

namespace Ventrix {

/// What a higher-order scheme sees of the field around a face, along the flow.
struct FaceGradients {
    float across = 0;         ///< (downwind value - upwind value) / distance
    float distance = 0;       ///< between the two cell centres, m
    float upwind = 0;         ///< gradient on the far side of the upwind cell
    float upwindDistance = 0; ///< the distance that belongs to it, m
    float halfWidth = 0;      ///< from the upwind centre to the face, m
};

/// A higher-order convection scheme. It gives the gradient that carries the upwind value to the face; the matrix adds
/// flux x gradient x halfWidth as a deferred correction. The limiters compare magnitudes and make no sign test.
class ConvectionScheme {
public:
    enum class Kind { CDS, SOU, QUICK, MINMOD, MUSCL, OSHER, SBEE, SMART };

    constexpr explicit ConvectionScheme(Kind kind) : kind_(kind) {}
    Kind kind() const { return kind_; }

    float limit(const FaceGradients& face) const
    {
        const float g = face.across, gu = face.upwind;
        switch (kind_) {
        case Kind::CDS: return g;
        case Kind::SOU: return gu;
        case Kind::QUICK: return quick(face);
        case Kind::MINMOD: return g * gu == 0 ? 0 : smaller(g, gu);
        case Kind::MUSCL: return g * gu == 0 ? 0 : muscl(g, gu);
        case Kind::OSHER: return g * gu == 0 ? 0 : smaller(g, 2 * gu);
        case Kind::SBEE: return g * gu == 0 ? 0 : superbee(g, gu);
        case Kind::SMART: return g * gu == 0 ? 0 : smart(g, quick(face));
        }
        return 0;
    }

    float limit(float across, float distance, float upwind, float upwindDistance, float halfWidth) const
    {
        return limit({across, distance, upwind, upwindDistance, halfWidth});
    }

private:
    /// The one of smaller magnitude; `b` on a tie.
    static float smaller(float a, float b) { return std::abs(b) > std::abs(a) ? a : b; }

    static float quick(const FaceGradients& face)
    {
        const float span = face.distance + face.upwindDistance;
        return (face.distance * face.upwind + face.across * face.upwindDistance) / span +
               (face.upwind - face.across) / span * face.halfWidth;
    }

    static float muscl(float g, float gu)
    {
        const float mean = (g + gu) * 0.5f;
        return std::abs(2 * g) > std::abs(mean) ? mean : smaller(2 * gu, 2 * g);
    }

    static float superbee(float g, float gu)
    {
        return g > 0 ? std::max(std::min(2 * g, gu), std::min(g, 2 * gu))
                     : std::min(std::max(2 * g, gu), std::max(g, 2 * gu));
    }

    static float smart(float g, float quickGradient)
    {
        return std::abs(4 * g) > std::abs(quickGradient) ? quickGradient : 2 * g;
    }

    Kind kind_;
};

/// The scheme of exactly this name. Any other name, such as "FOU", gives none: the equation stays first-order upwind.
std::optional<ConvectionScheme> createConvectionScheme(std::string_view name);

} // namespace Ventrix
