// Velocity gradients and the generation of turbulence on the multi-level grid.

#include "Ventrix/Matrix/MultiLevel/MultiLevelSolutionMatrix.h"
#include "Ventrix/Matrix/TurbulenceGeneration.h"
#include "Ventrix/Variables/VelocityComponent.h"

#include <bit>
#include <cstdint>

namespace Ventrix {

auto MultiLevelSolutionMatrix::turbulenceGeneration()
{
    if (cellDerivatives.empty())
        cellDerivatives.prepare(grid, grid.faceAreas(), openFacesOfAxis(), faceWork);
    std::array<const float*, 3> low, high;
    for (int axis = 0; axis < 3; ++axis) {
        low[axis] = velocityComponent(axis).otherValues.data();
        high[axis] = velocityComponent(axis).values.data();
    }
    // The rise is worked out for every cell and kept by its bits, so that the loops over the cells need not branch.
    const std::uint8_t* const twoSided = cellDerivatives.twoSidedFlags().data();
    return TurbulenceGeneration(*this, cellDerivatives, openFacesOfAxis(), [=](int axis, int cell) {
        const std::uint32_t kept = 0u - static_cast<std::uint32_t>(twoSided[cell] >> axis & 1);
        return std::bit_cast<float>(std::bit_cast<std::uint32_t>(high[axis][cell] - low[axis][cell]) & kept);
    });
}

void MultiLevelSolutionMatrix::AddTurbulenceGenerationTerms(Turbulence& model)
{
    turbulenceGeneration().generate(model, faceWork);
}

void MultiLevelSolutionMatrix::GetCellVelocityGradients(VelocityGradients& gradients)
{
    turbulenceGeneration().computeGradients(gradients);
}

/// The gradients across the flow, dU_j/dx_k with k other than j, come from the velocities at the cell centres. The
/// values that a component keeps per cell lie on the cell's faces of the component's own axis, so their means across
/// the faces of another axis would mix points half a cell apart along j, and a velocity that changes along its own
/// direction would show as shear that is not there.
void MultiLevelSolutionMatrix::ComputeVelocityGradientFields()
{
    VelocityGradients gradients;
    GetCellVelocityGradients(gradients);
    for (int component = 0; component < 3; ++component)
        for (int axis = 0; axis < 3; ++axis) {
            const std::string name{'D', "UVW"[component], 'D', "XYZ"[axis]};
            if (Variable* field = project.GetVariableCntrl().findVariable(name))
                for (int cell = 0; cell < field->fieldSize(); ++cell)
                    if (component == axis ? cellDerivatives.isTwoSided(cell, axis) : grid.isFlowCell(cell))
                        field->setValue(cell, gradients[component][axis][cell]);
        }
}

} // namespace Ventrix
