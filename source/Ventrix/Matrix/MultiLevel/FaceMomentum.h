#pragma once

#include "Ventrix/LinearSolvers/ConvectionScheme.h"
#include "Ventrix/Matrix/MultiLevel/FaceTopology.h"

#include <functional>

namespace Ventrix {

/// What the momentum equations of one velocity component are made from.
struct MomentumFields {
    std::span<const float> faceVelocity; ///< m/s
    std::span<const float> massFlux;     ///< kg/s, per face
    std::span<const float> conductance;  ///< kg/s, per face of the two other axes
    /// m/s, per cell: the component on its low and on its high side.
    std::array<std::span<const float>, 2> sideVelocity;
    std::span<const float> density;   ///< kg/m³
    std::span<const float> viscosity; ///< kg/(m s)
    /// For each of the faces that hybrid cells add after the grid's own: the face that it was split from, or -1.
    std::span<const int> splitParents = {};
};

/// Convection and diffusion in the momentum equations of the open faces of one axis.
///
/// A face's control volume is the high half of its low cell and the low half of its high cell. Momentum enters it
/// through its two ends, at the cell centres, and through the halves of the cells' side faces. Each equation is
/// faceAp × change of velocity = faceSu: the neighbours are explicit.
class FaceMomentum {
public:
    FaceMomentum(const MultiLevelGrid& grid, const OpenSides& sides, int axis, const MomentumFields& fields,
                 std::span<float> faceAp, std::span<float> faceSu);

    /// `halves` are those of this axis, listed here unless they were for the same open sides and split faces.
    void addUpwindTerms(MomentumHalves& halves) const;
    /// The deferred correction towards `scheme`. `scratch` has one value for each face.
    void addHigherOrderTerms(ConvectionScheme scheme, std::span<float> scratch) const;
    /// Replaces the upwind convection of these faces by that relative to a frame. `frameVelocity(cell)` is its
    /// component at a cell's centre, and `relativeFlux(face)` the mass flow that it sees.
    void convectInFrame(std::span<const int> faces, const std::function<float(int)>& frameVelocity,
                        const std::function<float(int)>& relativeFlux) const;
    /// Lets the air that enters the face's control volume on one side of axis `across` bring `slope` times its speed
    /// along that axis, in place of its own momentum. `acrossVelocity` is that component on that side of each cell.
    void deflectSideInflow(InnerFace face, int across, int side, float slope,
                           std::span<const float> acrossVelocity) const;

    /// The share of a side face of axis `across` that bounds the control volume of `face`, for the side faces of its
    /// low (`half` 0) or high cell (`half` 1). It is one half, unless that cell is the coarser of the two. A split face
    /// takes the shares of the face that it was split from.
    float sideWeight(InnerFace face, int across, int half) const;
    /// The face whose cells and area give the side weights: `face` itself, the parent of a split face, or -1 for a
    /// split face whose parent is not known. Such a face has no side faces.
    int weightingFace(int face) const;

private:
    struct Terms {
        float ap = 0; ///< kg/s
        float su = 0; ///< N
    };

    template <class Visit>
    void forEachSideFace(InnerFace face, int axis, int half, Visit&& visit) const;
    Terms throughEnd(int face, int cell, int half) const;
    template <int Axis>
    void listHalves(MomentumHalves& list) const;
    void addListedHalf(const MomentumHalves::Half& half, std::span<const MomentumHalves::Side> sides) const;
    template <int Axis>
    void addRegularCell(int cell) const;
    template <int Axis>
    void addUpwindTermsOfAxis(const MomentumHalves& halves) const;
    void correctAlongAxis(ConvectionScheme scheme) const;
    void correctSides(ConvectionScheme scheme, int half, std::span<float> corrections) const;

    const MultiLevelGrid& grid_;
    const OpenSides& sides_;
    int axis_;
    MomentumFields fields_;
    std::span<float> faceAp_, faceSu_;
    FaceList faces_;
    OpenAreas openAreas_;
    std::span<const float> widths_; ///< along the axis
    std::span<const int> levels_;
    std::array<std::span<const int>, 2> faceCells_;
    int firstSplitFace_; ///< the split faces follow the grid's own
};

} // namespace Ventrix
