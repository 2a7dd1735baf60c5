#include "Ventrix/Regions/CellProperties.h"

#include "Ventrix/Attributes/Materials/Material.h"
#include "Ventrix/Matrix/SolutionMatrix.h"
#include "Ventrix/ModelContext.h"
#include "Ventrix/Variables/Variable.h"

namespace Ventrix {

CellProperties::CellProperties(const SolutionMatrix& matrix)
    : materials_(matrix.GetCellMaterials()), temperature_(matrix.GetProject().findVariable(VariableNames::temperature)),
      referenceSpecificHeat_(matrix.ReferenceSpecificHeat())
{
    if (temperature_ && !temperature_->hasField())
        temperature_ = nullptr;
    dependOnTemperature_ = temperature_ && matrix.GetProject().runState().hasTemperatureDependentProperties;
}

float CellProperties::density(int cell) const
{
    const Material& material = *materials_[cell];
    return temperature_ ? material.cellDensityAt(cell, static_cast<float>(temperature_->value(cell)))
                        : material.cellDensity(cell);
}

float CellProperties::specificHeat(int cell) const
{
    return temperature_ ? materials_[cell]->specificHeatAt(static_cast<float>(temperature_->value(cell)))
                        : referenceSpecificHeat_;
}

} // namespace Ventrix
