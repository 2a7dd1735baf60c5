#pragma once

#include "Ventrix/Attributes/Controls/Gravity.h"
#include "Ventrix/Grid/ComputationalGrid.h"
#include "Ventrix/LinearSolvers/VectorTypes.h"
#include "Ventrix/Matrix/CellDerivatives.h"
#include "Ventrix/Matrix/SolutionMatrix.h"
#include "Ventrix/ModelContext.h"
#include "Ventrix/Turbulence/Turbulence.h"
#include "Ventrix/Variables/VariableCntrl.h"

#include <algorithm>
#include <cstring>

namespace Ventrix {

/// The velocity gradients of the cells, and the turbulence that shear and buoyancy generate.
///
/// `facesOf(axis)` gives the open faces of an axis. `velocityRise(axis, cell)` is the velocity component of that axis
/// on the cell's high side minus that on its low side, and 0 unless both are open (a side open to values beyond the
/// grid among them). `outside` holds the values beyond the sides of the derivatives' `outsideSides`, if they have any.
template <class FacesOf, class VelocityRise>
class TurbulenceGeneration {
public:
    TurbulenceGeneration(const SolutionMatrix& matrix, const CellDerivatives& derivatives, FacesOf facesOf,
                         VelocityRise velocityRise, const OutsideCellFields* outside = nullptr)
        : matrix_(matrix), grid_(matrix.GetGrid()), variables_(matrix.GetProject().GetVariableCntrl()),
          derivatives_(derivatives), facesOf_(facesOf), velocityRise_(velocityRise), outside_(outside),
          cellCount_(grid_.cellCount())
    {
    }

    void computeGradients(VelocityGradients& gradients) const
    {
        for (auto& component : gradients)
            for (std::vector<float>& derivative : component)
                derivative.assign(cellCount_, 0.0f);
        for (int axis = 0; axis < 3; ++axis) {
            const int a = (axis + 1) % 3, b = (axis + 2) % 3;
            derivatives_.add(facesOf_(axis), {velocity(a), velocity(b)}, {gradients[a][axis], gradients[b][axis]});
            addOutsideVelocity(axis, a, gradients[a][axis]);
            addOutsideVelocity(axis, b, gradients[b][axis]);
            const auto widths = grid_.cellWidths(axis);
            // The rise along its own axis is that of the strain of `generate`, 0 where a side is closed: a closed face
            // keeps no velocity of the flow, and the realizable model's strain is then the generation's.
            for (int cell = 0; cell < cellCount_; ++cell)
                gradients[axis][axis][cell] = velocityRise_(axis, cell) / widths[cell];
        }
    }

    /// Fills the model's generation fields, W. `scratch` is sized here, and holds nothing wanted afterwards.
    void generate(Turbulence& model, std::vector<float>& scratch) const
    {
        generateByShear(model, scratch);
        showPerVolume("SGen", model.turbulenceGeneration.values);

        const Gravity& gravity = matrix_.GetProject().GetGravity();
        if (!model.generationByBuoyancy() || !matrix_.temperatureVariable() || !gravity.active)
            return;
        // From none, since the axes add to it: a cell that no axis reaches has none, not what an earlier update left.
        model.buoyancyGeneration.values.assign(cellCount_, 0.0f);
        for (int axis = 0; axis < 3; ++axis)
            if (const float g = gravity.vector()[axis]; g != 0)
                matrix_.temperatureVariable()->visitValues(
                    [&](auto temperature) { addBuoyancy(model, axis, g, temperature, scratch); });
        showPerVolume("BGen", model.buoyancyGeneration.values);
    }

private:
    std::span<const float> velocity(int axis) const { return variables_.cellVelocity[axis].values; }

    /// Adds the derivative along `axis` of the velocity component given across the sides open to values beyond.
    void addOutsideVelocity(int axis, int component, std::span<float> sum) const
    {
        if (outside_)
            derivatives_.addOutside(axis, outside_->velocity[axis][component], velocity(component), sum);
    }

    /// mu_t V 2 S_ij S_ij. `shear[i]` gathers dU_j/dx_k + dU_k/dx_j of the two other axes; the three lie one after
    /// the other in the scratch field.
    ///
    /// Every cell takes the product, and "SGen" shows it per volume, cells outside the flow too. Left bare, the
    /// stretch of such a cell would stand as a strain rate squared, 1/s², in a field of watts that the turbulence
    /// fields store and show, and a blocked hybrid cell, whose k and epsilon are solved though it is a dummy cell,
    /// would take it as a source of watts. A solid cell has no open face and generates nothing either way.
    void generateByShear(Turbulence& model, std::vector<float>& scratch) const
    {
        scratch.assign(3 * static_cast<std::size_t>(cellCount_), 0.0f);
        const std::array<float*, 3> shear{scratch.data(), scratch.data() + cellCount_,
                                          scratch.data() + 2 * static_cast<std::size_t>(cellCount_)};
        for (int axis = 0; axis < 3; ++axis) {
            const int a = (axis + 1) % 3, b = (axis + 2) % 3;
            derivatives_.add(facesOf_(axis), {velocity(a), velocity(b)}, shear[b], shear[a] - shear[b]);
            addOutsideVelocity(axis, a, {shear[b], static_cast<std::size_t>(cellCount_)});
            addOutsideVelocity(axis, b, {shear[a], static_cast<std::size_t>(cellCount_)});
        }

        const std::span<float> generation = model.turbulenceGeneration.values;
        const std::span<const float> viscosity = model.turbulentViscosity.values, volumes = grid_.cellVolumes();
        const std::array widths{grid_.cellWidths(0), grid_.cellWidths(1), grid_.cellWidths(2)};
        const auto generate = [&](int cell, const auto& rise) {
            float strainSquared = 0;
#pragma GCC unroll 3
            for (int axis = 0; axis < 3; ++axis) {
                const float stretch = rise(axis, cell) / widths[axis][cell];
                strainSquared += 2 * stretch * stretch + shear[axis][cell] * shear[axis][cell];
            }
            generation[cell] = viscosity[cell] * volumes[cell] * strainSquared;
        };
        if constexpr (requires(typename VelocityRise::Eight rise) { velocityRise_.rises(0, 0, rise); }) {
            // Past the first cells every cell has a low neighbour along each axis, and eight cells run at once in
            // the lanes of a vector, by the same operations in the same order.
            using Eight = vectors::Eight;
            const auto load = [](const float* v, Eight& into) -> const Eight& {
                std::memcpy(&into, v, sizeof into);
                return into;
            };
            int cell = 0;
            for (const int lead = std::min(velocityRise_.firstInner(), cellCount_); cell < lead; ++cell)
                generate(cell, velocityRise_);
            for (; cell + 8 <= cellCount_; cell += 8) {
                Eight strainSquared{};
#pragma GCC unroll 3
                for (int axis = 0; axis < 3; ++axis) {
                    Eight rise, width, shearOfAxis;
                    velocityRise_.rises(axis, cell, rise);
                    const Eight stretch = rise / load(widths[axis].data() + cell, width);
                    load(shear[axis] + cell, shearOfAxis);
                    strainSquared += 2 * stretch * stretch + shearOfAxis * shearOfAxis;
                }
                Eight ofViscosity, volume;
                const Eight value =
                    load(viscosity.data() + cell, ofViscosity) * load(volumes.data() + cell, volume) * strainSquared;
                std::memcpy(generation.data() + cell, &value, sizeof value);
            }
            for (; cell < cellCount_; ++cell)
                generate(cell, velocityRise_);
        } else {
#pragma omp simd
            for (int cell = 0; cell < cellCount_; ++cell)
                generate(cell, velocityRise_);
        }
    }

    /// mu_t V g dT/dx / (sigma_t T): negative where the air is stably layered.
    template <class T>
    void addBuoyancy(Turbulence& model, int axis, float gravity, std::span<const T> temperature,
                     std::vector<float>& gradient) const
    {
        constexpr float coldest = 100, hottest = 10000; // K
        gradient.assign(cellCount_, 0.0f);
        derivatives_.add(facesOf_(axis), temperature, std::span(gradient));
        if (outside_)
            derivatives_.addOutside(axis, outside_->temperature[axis], temperature, std::span(gradient));

        const std::span<float> generation = model.buoyancyGeneration.values;
        const std::span<const float> viscosity = model.turbulentViscosity.values, volumes = grid_.cellVolumes();
        const float factor = gravity / model.turbulentPrandtlNumber();
        for (int cell = 0; cell < cellCount_; ++cell) {
            if (!derivatives_.isTwoSided(cell, axis))
                gradient[cell] = 0;
            const float absolute = std::clamp(static_cast<float>(temperature[cell]) + 273.15f, coldest, hottest);
            // Each axis of gravity adds its own share, so that with gravity along two axes neither is lost.
            generation[cell] += factor / absolute * gradient[cell] * viscosity[cell] * volumes[cell];
        }
        if (Variable* shown = variables_.findVariable("DTDY"))
            shown->values = gradient;
    }

    void showPerVolume(std::string_view name, std::span<const float> generation) const
    {
        if (Variable* shown = variables_.findVariable(name))
            for (int cell = 0; cell < shown->fieldSize(); ++cell)
                shown->setValue(cell, generation[cell] / grid_.cellVolume(cell));
    }

    const SolutionMatrix& matrix_;
    const ComputationalGrid& grid_;
    const VariableCntrl& variables_;
    const CellDerivatives& derivatives_;
    FacesOf facesOf_;
    VelocityRise velocityRise_;
    const OutsideCellFields* outside_;
    int cellCount_;
};

} // namespace Ventrix
