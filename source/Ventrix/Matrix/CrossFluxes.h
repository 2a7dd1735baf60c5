#pragma once

#include "Ventrix/Attributes/Materials/Material.h"
#include "Ventrix/Grid/ComputationalGrid.h"
#include "Ventrix/Matrix/SolutionMatrix.h"
#include "Ventrix/ModelContext.h"
#include "Ventrix/Regions/RegionCntrl.h"

#include <algorithm>
#include <cmath>

// The heat that the off-diagonal terms of a conductivity tensor drive through the faces, as a deferred correction.
namespace Ventrix {

/// K/m along one axis, towards a cell's neighbours on its low and its high side; absent without a neighbour.
struct SideGradients {
    std::optional<float> low, high;

    bool isComplete() const { return low && high; }
    float mean() const { return isComplete() ? 0.5f * (*low + *high) : low.value_or(high.value_or(0)); }
    /// Of a fine cell, towards the centre of the coarse one across the face.
    float towards(bool lowSideWanted) const { return lowSideWanted && low ? *low : high.value_or(0); }
};

/// The cross fluxes of one anisotropic region, whose cells are marked in the grid.
///
/// `Faces` has `forEachOnSide(cell, axis, side, visit)`, which calls `visit(neighbour, area, conductance)`, and
/// `gradientsAtFace(low, high, along, ofLow, ofHigh)`, which gives the tangential gradient of each of the two cells.
template <class Faces, class T>
class CrossFluxes {
public:
    CrossFluxes(const SolutionMatrix& matrix, const Faces& faces, VolumeRegion& region, const Equations<T>& equation,
                std::span<float> shown)
        : matrix_(matrix), grid_(matrix.GetGrid()), faces_(faces), region_(region),
          material_(*region.attribute<Material>()), conductivity_(material_.thermalConductivity()), equation_(equation),
          shown_(shown), specificHeat_(matrix.ReferenceSpecificHeat()),
          relaxation_(matrix.GetProject().settings().anisotropicCorrectionRelaxation)
    {
    }

    void add(int axis) const
    {
        auto& stored = region_.directionLists[axis];
        const bool relaxed = stored.size() == region_.cells.size();
        for (int position = 0; position < region_.size(); ++position) {
            const int low = region_.cells[position];
            if (matrix_.GetCellMaterial(low) != &material_ ||
                !(region_.cellFlags.empty() || region_.cellFlags[position]))
                continue;
            std::size_t faceCount = 0;
            faces_.forEachOnSide(low, axis, highSide, [&](int high, float area, float) {
                if (matrix_.GetCellMaterial(high) != &material_)
                    return;
                const std::size_t entry = faceCount++;
                const std::optional<Float3> normal = materialNormal(position, high);
                if (!normal)
                    return;
                float heat = area * (fluxDensity(axis, (axis + 1) % 3, low, high, *normal) +
                                     fluxDensity(axis, (axis + 2) % 3, low, high, *normal));
                if (relaxed) {
                    float& kept = stored[position].at(entry);
                    heat = kept += relaxation_ * (heat - kept);
                }
                transfer(low, high, heat);
            });
        }
    }

private:
    /// The field shows what the sources take: the whole relaxed correction, not only this call's share of it, so that
    /// it settles on the cross flux as the solution does.
    void transfer(int low, int high, float heat) const
    {
        equation_.addSu(low, heat);
        equation_.addSu(high, -heat);
        if (!shown_.empty()) {
            shown_[low] += heat;
            shown_[high] -= heat;
        }
    }

    /// The mean of the two cells' normals; none across a sharp fold of the material.
    std::optional<Float3> materialNormal(int position, int high) const
    {
        constexpr float leastAlignment = 0.9f;
        if (!conductivity_.usesMaterialNormalField() || !grid_.isCellMarked(high))
            return Float3{};
        if (region_.materialNormals.empty())
            return {};
        const auto& a = region_.materialNormals[position][0];
        const auto& b =
            region_.materialNormals[std::ranges::lower_bound(region_.cells, high) - region_.cells.begin()][0];
        const float alignment = a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
        if (std::abs(alignment) <= leastAlignment)
            return {};
        const float sign = alignment > 0 ? 1 : -1;
        const Float3 sum{a[0] + sign * b[0], a[1] + sign * b[1], a[2] + sign * b[2]};
        const float length = std::hypot(sum[0], sum[1], sum[2]);
        return Float3{sum[0] / length, sum[1] / length, sum[2] / length};
    }

    std::optional<float> sideGradient(int cell, int along, int side) const
    {
        const auto widths = grid_.cellWidths(along);
        float sum = 0, count = 0;
        faces_.forEachOnSide(cell, along, side, [&](int other, float, float conductance) {
            if (!(conductance > 0) || !grid_.isCellMarked(other))
                return;
            sum += 2 * static_cast<float>(equation_.x[other] - equation_.x[cell]) / (widths[other] + widths[cell]);
            ++count;
        });
        return count > 0 ? std::optional((side == highSide ? sum : -sum) / count) : std::nullopt;
    }

    float coefficient(int axis, int along, int cell, const Float3& normal) const
    {
        if (!grid_.isSolidCell(cell))
            return matrix_.cellWork[cell];
        return conductivity_.componentForNormal(axis, along, static_cast<float>(equation_.x[cell]), normal) /
               specificHeat_;
    }

    /// What the gradient along one tangent drives into the low cell, per area.
    float fluxDensity(int axis, int along, int low, int high, const Float3& normal) const
    {
        const SideGradients ofLow{sideGradient(low, along, lowSide), sideGradient(low, along, highSide)};
        const SideGradients ofHigh{sideGradient(high, along, lowSide), sideGradient(high, along, highSide)};
        const auto [lowGradient, highGradient] = faces_.gradientsAtFace(low, high, along, ofLow, ofHigh);
        return 0.5f * (lowGradient * coefficient(axis, along, low, normal) +
                       highGradient * coefficient(axis, along, high, normal));
    }

    const SolutionMatrix& matrix_;
    const ComputationalGrid& grid_;
    const Faces& faces_;
    VolumeRegion& region_;
    const Material& material_;
    const ThermalConductivity& conductivity_;
    Equations<T> equation_;
    std::span<float> shown_;
    float specificHeat_, relaxation_;
};

/// For all anisotropic regions. `shown` is empty, or sums each cell's share.
template <class Faces>
void addCrossFluxes(SolutionMatrix& matrix, const Faces& faces, std::span<float> shown)
{
    for (VolumeRegion* region : matrix.GetProject().GetRegionCntrl().anisotropicConductivityRegions) {
        const ThermalConductivity& k = region->attribute<Material>()->thermalConductivity();
        if (!k.isAnisotropic() && !k.usesMaterialNormalField())
            continue;
        matrix.GetGrid().markCells(region->cells);
        matrix.VisitEquation([&](const auto& equation) {
            const CrossFluxes fluxes(matrix, faces, *region, equation, shown);
            for (int axis = 0; axis < 3; ++axis)
                fluxes.add(axis);
        });
        matrix.GetGrid().unmarkCells(region->cells);
    }
}

} // namespace Ventrix
