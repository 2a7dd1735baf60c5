#pragma once

#include "Ventrix/Attributes/Float3.h"

namespace Ventrix {

class FaceRegion;
class FaceResistance;
class FlowDevice;

/// The direction that a grille, a louvre or a diffuser gives the air that leaves it.
class Deflection {
public:
    /// Air that passes one face of the region.
    struct Passage {
        int face;
        int axis;      ///< of the face
        int sign;      ///< of the flow along that axis
        bool reversed; ///< it flows away from the region's own side
    };

    /// What differs between the ways in which momentum is convected.
    struct Rules {
        bool straightensReversedFlow = true; ///< at diffusers
        bool needsDeflectingAction = false;  ///< a flow direction alone does not turn the air
    };

    /// The region must have a face resistance. Collective.
    Deflection(const FaceRegion& region, Rules rules);

    bool actsOn(int axis) const;
    /// The air's velocity along `axis`, a tangent of the face, over its normal speed. `width` is the extent along that
    /// axis of the cell around the point. Throws when the blades lie in the plane of the grille.
    float slope(const Passage& passage, int axis, const Point& point, float width) const;

private:
    float slopeOfBlades(int axis) const;

    const FaceRegion& region_;
    Rules rules_;
    const FaceResistance& resistance_;
    FlowDevice* device_;
    Vector direction_;
    double normalPart_; ///< of the direction
    Vector inPlane_;    ///< the rest of it, as a unit vector; zero when there is none
};

} // namespace Ventrix
