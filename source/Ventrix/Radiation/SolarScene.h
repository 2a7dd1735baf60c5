#pragma once

#include "Foundation/BitSet.h"
#include "Ventrix/Grid/GridTypes.h"
#include "Ventrix/Radiation/RectangleTree.h"

#include <optional>
#include <unordered_map>

namespace Ventrix {

class CompositeRegion;
class ComputationalGrid;
class FaceRegion;
class Glazing;
class Material;
class RegionCntrl;
class SolutionMatrix;

/// What becomes of the light that meets a face.
struct Optics {
    double reflected = 0;
    double absorbed = 1;
    double transmitted = 0;
};

/// The plates that have a temperature of their own, and so take the sunlight as a heat on their conduction face.
std::vector<CompositeRegion*> platesOf(const RegionCntrl& regions);

/// The model as the sunlight sees it: what lies on each face of the grid, and the way of a ray through the cells.
class SolarScene {
public:
    /// Below this a component of the sun's direction counts as none.
    static constexpr double grazing = 1e-6;

    /// Where a ray leaves a cell.
    struct Exit {
        Point point;
        double length; ///< m within the cell
        int axis;
        int face; ///< -1 on the edge of the grid
    };

    /// `sun` is the unit vector along which the light travels.
    SolarScene(const SolutionMatrix& matrix, const Vector& sun);

    const ComputationalGrid& grid;
    const RegionCntrl& regions;
    const Vector sun;
    /// The regions with external glazing.
    std::vector<const FaceRegion*> windows;

    BitSet transmittingFaces;
    BitSet blockingFaces;
    BitSet thinConductingFaces;
    BitSet compositeBoundaryFaces; ///< of the plates, without glazing

    /// The side of a cell through which the light enters along an axis; -1 for none.
    int entrySide(int axis) const { return sun[axis] < -grazing ? highSide : sun[axis] > grazing ? lowSide : -1; }
    /// The cosine at which the light comes through a face into one of its cells; negative when it leaves there.
    double cosineInto(int face, int cell) const;
    bool isInModel(int cell) const;
    bool isTransmitting(int face) const { return face >= 0 && transmittingFaces[face]; }

    // Null where a face has none
    const Glazing* glazingOf(int face) const;
    const Material* materialOf(int face) const { return materials_[face]; }
    /// By its glazing or, failing that, its material; black without either.
    Optics opticsOf(int face) const;
    /// The share of the light that is left after a way of `length` m through the cell.
    double transmissionOf(int cell, double length) const;

    Exit exitOf(int cell, const Point& from, const Vector& direction) const;
    /// Whether the model's own outline hides the sun from a point. One on the edge of the grid is never shaded.
    bool isShaded(const Point& point);

private:
    void describeRegion(const FaceRegion& region, BitSet& resistanceFaces);
    void findTransmittingFaces(const BitSet& resistanceFaces);
    RectangleTree outline() const;

    const SolutionMatrix& matrix_;
    std::vector<const Material*> materials_;
    std::unordered_map<int, const Glazing*> glazings_;
    std::unordered_map<int, float> thicknesses_;
    std::optional<RectangleTree> outline_; ///< made at first need
};

} // namespace Ventrix
