// The heat that the off-diagonal terms of a conductivity tensor drive through the faces, as a deferred correction.

#include "Ventrix/Matrix/CrossFluxes.h"
#include "Ventrix/Matrix/MultiLevel/MultiLevelSolutionMatrix.h"
#include "Ventrix/ModelContext.h"
#include "Ventrix/Variables/VariableCntrl.h"

#include <algorithm>
#include <cmath>

namespace Ventrix {
namespace {

/// The topology that `CrossFluxes` walks.
struct ConductingFaces {
    const MultiLevelGrid& grid;
    std::span<const float> conductances;

    template <class Visit>
    void forEachOnSide(int cell, int axis, int side, Visit&& visit) const
    {
        grid.forEachFaceOnSide(cell, axis, side,
                               [&](int face, int other) { visit(other, grid.faceArea(face), conductances[face]); });
    }

    /// Across a level jump the fine cell gives the gradient of its side towards the coarse cell's centre, and the
    /// coarse cell its mean: both are then taken at the coarse cell's centre.
    std::array<float, 2> gradientsAtFace(int low, int high, int along, const SideGradients& ofLow,
                                         const SideGradients& ofHigh) const
    {
        if (!ofLow.isComplete() && !ofHigh.isComplete())
            return {};
        if (grid.cellLevel(low) == grid.cellLevel(high))
            return {ofLow.mean(), ofHigh.mean()};
        const double offset = grid.cellCentre(high)[along] - grid.cellCentre(low)[along];
        if (std::abs(offset) < 0.1 * std::min(grid.cellWidth(along, low), grid.cellWidth(along, high)))
            return {ofLow.mean(), ofHigh.mean()};
        if (grid.cellLevel(low) < grid.cellLevel(high)) // level 0 is the finest
            return {ofLow.towards(offset < 0), ofHigh.mean()};
        return {ofLow.mean(), ofHigh.towards(offset > 0)};
    }
};

} // namespace

void MultiLevelSolutionMatrix::ApplyAnisotropicCorrection()
{
    if (project.settings().applyAnisotropicCorrection != 1)
        return;
    Variable* field = project.GetVariableCntrl().findVariable("Anisotropic Correction");
    const std::span<float> shown = field ? field->floatValues() : std::span<float>();
    std::ranges::fill(shown, 0.0f);
    addCrossFluxes(*this, ConductingFaces{grid, faceConductances}, shown);
}

} // namespace Ventrix
