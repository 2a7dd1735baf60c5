#pragma once

#include "Ventrix/Attributes/Materials/Material.h"
#include "Ventrix/Grid/ComputationalGrid.h"
#include "Ventrix/Matrix/SolutionMatrix.h"

namespace Ventrix {

/// Keeps a resistance finite where the conductance is zero.
inline constexpr double tinyConductance = 1e-23;

/// Conduction between the centre of a cell and one of its faces, in the units of the energy equation. It needs the
/// matrix's diffusion coefficients of the temperature.
class HalfCells {
public:
    explicit HalfCells(const SolutionMatrix& matrix)
        : matrix_(matrix), grid_(matrix.GetGrid()), specificHeat_(matrix.ReferenceSpecificHeat()),
          anisotropic_(matrix.HasAnisotropicConduction())
    {
    }

    /// Per area, kg/(s m²).
    double conductance(int cell, int axis, float temperature) const
    {
        double diffusion = matrix_.cellWork[cell];
        if (anisotropic_ && !grid_.isFlowCell(cell)) { // the matrix holds the coefficients of its last axis only
            const ThermalConductivity& conductivity = matrix_.GetCellMaterial(cell)->thermalConductivity();
            if (conductivity.type() == ThermalConductivity::Type::Anisotropic)
                diffusion = conductivity.component(axis, axis, temperature) / specificHeat_;
        }
        return 2 * diffusion / grid_.cellWidth(axis, cell);
    }

    /// The same without the part of the turbulence.
    double laminarConductance(int cell, int axis, float temperature) const
    {
        return 2 * matrix_.GetCellMaterial(cell)->thermalConductivityAt(temperature) /
               (specificHeat_ * grid_.cellWidth(axis, cell));
    }

private:
    const SolutionMatrix& matrix_;
    const ComputationalGrid& grid_;
    double specificHeat_;
    bool anisotropic_;
};

} // namespace Ventrix
