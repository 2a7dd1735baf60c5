// Velocity gradients and the generation of turbulence on the multi-level grid.

#include "Ventrix/Matrix/MultiLevel/MultiLevelSolutionMatrix.h"
#include "Ventrix/Matrix/TurbulenceGeneration.h"
#include "Ventrix/Variables/VelocityComponent.h"

namespace Ventrix {

auto MultiLevelSolutionMatrix::turbulenceGeneration()
{
    if (cellDerivatives.empty())
        cellDerivatives.prepare(grid, grid.faceAreas(), openFacesOfAxis());
    std::array<const float*, 3> low, high;
    for (int axis = 0; axis < 3; ++axis) {
        low[axis] = velocityComponent(axis).otherValues.data();
        high[axis] = velocityComponent(axis).values.data();
    }
    return TurbulenceGeneration(*this, cellDerivatives, openFacesOfAxis(), [=, this](int axis, int cell) {
        return cellDerivatives.isTwoSided(cell, axis) ? high[axis][cell] - low[axis][cell] : 0.0f;
    });
}

void MultiLevelSolutionMatrix::AddTurbulenceGenerationTerms(Turbulence& model)
{
    turbulenceGeneration().generate(model, derivativeWork);
}

void MultiLevelSolutionMatrix::GetCellVelocityGradients(VelocityGradients& gradients)
{
    turbulenceGeneration().computeGradients(gradients);
}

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
