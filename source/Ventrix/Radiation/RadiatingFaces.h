#pragma once

#include "Ventrix/Radiation/RadiationSurface.h"

namespace Ventrix {

class FaceRegion;
class Heat;
class HalfCells;

/// A face that borders the air, on this process or in its halo.
struct ExposedFace {
    int position; ///< in its region
    int number;
    int cell;
    int other; ///< the cell behind it; -1 where nothing is solved there
    int axis;
    int sign;   ///< +1 when `cell` lies on its high side
    float area; ///< m²
    bool owned; ///< `cell` is no halo cell
};

std::vector<ExposedFace> exposedFacesOf(const FaceRegion& region);

/// From a face of a wall to the centre of its cell, by the wall function but no less than in still air; kg/(s m²).
double filmConductance(const HalfCells& halves, const FaceRegion& wall, const ExposedFace& face,
                       double cellTemperature);

/// The heats that the plain sources release on a region's faces, straight into the air before them.
class SurfaceHeat {
public:
    explicit SurfaceHeat(const FaceRegion& region);

    bool isPositive() const;
    /// W/m², as the heats were applied last.
    double flux() const;

private:
    const FaceRegion& region_;
    const Heat* own_ = nullptr;
    std::vector<const Heat*> ofObjects_;
};

} // namespace Ventrix
