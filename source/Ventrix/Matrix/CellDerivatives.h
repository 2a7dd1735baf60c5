#pragma once

#include "Ventrix/Matrix/TransportRules.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace Ventrix {

/// Derivatives of cell fields along an axis: (mean on the high side - mean on the low side) / width, from values that
/// are interpolated to the open faces and averaged by area; one-sided where a cell is open on one side only.
///
/// That is linear in the differences across the faces, so the geometry is folded once into two weights for each face.
///
/// A cell's side on the edge of the grid may be open to values given beyond it, as a side fed from a solution outside
/// the grid is: the cell is then two-sided there, as the cell of that solution is, and `addOutside` adds the
/// difference across that side from the values beyond it.
class CellDerivatives {
public:
    /// A cell's side on the edge of the grid, open to the centre of a cell beyond it `width` wide.
    struct OutsideSide {
        int cell;
        int side;
        float area;  ///< m²
        float width; ///< m
    };
    using OutsideSides = std::array<std::vector<OutsideSide>, 3>; ///< by axis

    bool empty() const { return lowWeights_.empty(); }

    /// `facesOf(axis)` gives the open faces of an axis, here and below. `scratch` is sized here, and holds nothing
    /// wanted afterwards.
    template <class Grid, class FacesOf>
    void prepare(const Grid& grid, std::span<const float> areas, const FacesOf& facesOf, std::vector<float>& scratch,
                 OutsideSides outside = {})
    {
        lowWeights_.assign(areas.size(), 0.0f);
        highWeights_.assign(areas.size(), 0.0f);
        twoSided_.assign(grid.cellCount(), 0);
        // By cell, the open area on its low side and that on its high side.
        const auto sideArea = [&](int cell, int side) -> float& {
            return scratch[2 * static_cast<std::size_t>(cell) + side];
        };
        for (int axis = 0; axis < 3; ++axis) {
            scratch.assign(2 * static_cast<std::size_t>(grid.cellCount()), 0.0f);
            facesOf(axis).forEach([&](InnerFace face) {
                sideArea(face.low, highSide) += areas[face.slot];
                sideArea(face.high, lowSide) += areas[face.slot];
            });
            for (const OutsideSide& open : outside[axis])
                sideArea(open.cell, open.side) += open.area;
            for (int cell = 0; cell < grid.cellCount(); ++cell)
                if (sideArea(cell, lowSide) > 0 && sideArea(cell, highSide) > 0)
                    twoSided_[cell] |= 1 << axis;

            const auto widths = grid.cellWidths(axis);
            facesOf(axis).forEach([&](InnerFace face) {
                const float area = areas[face.slot];
                const auto weight = [&](int cell, int side) {
                    const float share = area > 0 ? area / sideArea(cell, side) : 0;
                    return (isTwoSided(cell, axis) ? share : 2 * share) / (widths[face.low] + widths[face.high]);
                };
                lowWeights_[face.slot] = weight(face.low, highSide);
                highWeights_[face.slot] = weight(face.high, lowSide);
            });
            outsideWeights_[axis].clear();
            for (const OutsideSide& open : outside[axis]) {
                const float share = open.area > 0 ? open.area / sideArea(open.cell, open.side) : 0;
                outsideWeights_[axis].push_back((isTwoSided(open.cell, axis) ? share : 2 * share) /
                                                (widths[open.cell] + open.width));
            }
        }
        outside_ = std::move(outside);
    }

    /// Along each axis, the sides open to values beyond the grid, in the order that `addOutside` takes those values.
    const OutsideSides& outsideSides() const { return outside_; }

    /// Adds to `sum` the share of the derivative along `axis` that the differences across the sides open to values
    /// beyond the grid give: `beyond` holds a value for each of those sides, or none where the field has no values
    /// there.
    template <class T>
    void addOutside(int axis, std::span<const float> beyond, std::span<const T> field, std::span<float> sum) const
    {
        const std::vector<OutsideSide>& sides = outside_[axis];
        if (beyond.size() != sides.size())
            return;
        for (std::size_t i = 0; i < sides.size(); ++i) {
            const int cell = sides[i].cell;
            const auto inside = static_cast<float>(field[cell]);
            const float difference = sides[i].side == highSide ? beyond[i] - inside : inside - beyond[i];
            sum[cell] += outsideWeights_[axis][i] * difference;
        }
    }

    bool isTwoSided(int cell, int axis) const { return (twoSided_[cell] >> axis & 1) != 0; }
    /// By cell, the bit `1 << axis` set where the cell is open on both sides along that axis.
    std::span<const std::uint8_t> twoSidedFlags() const { return twoSided_; }

    /// Adds the derivative of `field` along the axis of `faces` to `sum`.
    template <class Faces, class T>
    void add(const Faces& faces, std::span<const T> field, std::span<float> sum) const
    {
        faces.forEach([=, lows = lowWeights_.data(), highs = highWeights_.data()](InnerFace face) {
            addAt(face, {lows[face.slot], highs[face.slot]}, static_cast<float>(field[face.high] - field[face.low]),
                  sum);
        });
    }

    /// The same for two fields in one pass.
    template <class Faces>
    void add(const Faces& faces, std::array<std::span<const float>, 2> fields,
             std::array<std::span<float>, 2> sums) const
    {
        faces.forEach([=, lows = lowWeights_.data(), highs = highWeights_.data()](InnerFace face) {
            const Weights weight{lows[face.slot], highs[face.slot]};
            addAt(face, weight, fields[0][face.high] - fields[0][face.low], sums[0]);
            addAt(face, weight, fields[1][face.high] - fields[1][face.low], sums[1]);
        });
    }

    /// The same, into two sums that lie in one array, the second `gap` places after the first: the faces' cells then
    /// give one address for both.
    template <class Faces>
    void add(const Faces& faces, std::array<std::span<const float>, 2> fields, float* sums, std::ptrdiff_t gap) const
    {
        if constexpr (TwoPassFaces<Faces>) {
            // Each sum takes the terms of a cell in the same order as below.
            const auto difference = [=](int field, InnerFace face) {
                return fields[field][face.high] - fields[field][face.low];
            };
            return faces.forEachInTwoPasses(
                [=, highs = highWeights_.data()](InnerFace face) {
                    sums[face.high] += highs[face.slot] * difference(0, face);
                    sums[face.high + gap] += highs[face.slot] * difference(1, face);
                },
                [=, lows = lowWeights_.data()](InnerFace face) {
                    sums[face.low] += lows[face.slot] * difference(0, face);
                    sums[face.low + gap] += lows[face.slot] * difference(1, face);
                });
        }
        faces.forEach([=, lows = lowWeights_.data(), highs = highWeights_.data()](InnerFace face) {
            const Weights weight{lows[face.slot], highs[face.slot]};
            float *const low = sums + face.low, *const high = sums + face.high;
            const float difference0 = fields[0][face.high] - fields[0][face.low];
            low[0] += weight.low * difference0;
            high[0] += weight.high * difference0;
            const float difference1 = fields[1][face.high] - fields[1][face.low];
            low[gap] += weight.low * difference1;
            high[gap] += weight.high * difference1;
        });
    }

private:
    /// 1/m: what a unit difference across the face adds to the derivative in each of its cells.
    struct Weights {
        float low = 0;
        float high = 0;
    };

    static void addAt(InnerFace face, Weights weight, float difference, std::span<float> sum)
    {
        sum[face.low] += weight.low * difference;
        sum[face.high] += weight.high * difference;
    }

    // By face slot, apart, so that a pass over a run of faces reads each as a vector.
    std::vector<float> lowWeights_;
    std::vector<float> highWeights_;
    std::vector<std::uint8_t> twoSided_; ///< one bit for each axis
    OutsideSides outside_;
    std::array<std::vector<float>, 3> outsideWeights_; ///< by axis, like `outside_`
};

/// The values beyond the sides of the grid that are open to values given beyond them, by axis, then in the order of
/// `CellDerivatives::outsideSides`.
struct OutsideCellFields {
    std::array<std::array<std::vector<float>, 3>, 3> velocity; ///< by axis, then by component: at the cells' centres
    std::array<std::vector<float>, 3> temperature;
};

} // namespace Ventrix
