#pragma once

#include "Ventrix/Attributes/Materials/Material.h"
#include "Ventrix/Matrix/SolutionMatrix.h"
#include "Ventrix/Turbulence/LogLaw.h"
#include "Ventrix/Variables/Variable.h"

namespace Ventrix {

/// The properties of the fluid in one cell after another. They are worked out anew only when they may have changed.
class WallFluid {
public:
    float viscosity = 0; ///< Pa s

    WallFluid(const SolutionMatrix& matrix, float turbulentPrandtl)
        : materials_(matrix.GetCellMaterials()), temperature_(matrix.temperatureVariable()),
          referenceSpecificHeat_(matrix.ReferenceSpecificHeat()), turbulentPrandtl_(turbulentPrandtl)
    {
    }

    void moveTo(int cell)
    {
        if (materials_[cell] != constantMaterial_)
            evaluate(cell);
    }

    // Stanton numbers, times the specific heat over the reference one
    float turbulentHeatCoefficient(float friction, float reynolds) const
    {
        return specificHeatRatio_ * thermalWallStanton(friction, reynolds, prandtl_, turbulentPrandtl_, resistance_);
    }
    float laminarHeatCoefficient(float reynolds) const { return specificHeatRatio_ / (reynolds * prandtl_); }

private:
    void evaluate(int cell)
    {
        const Material& fluid = *materials_[cell];
        const float at = temperature_ ? static_cast<float>(temperature_->value(cell)) : 0;
        const float specificHeat = temperature_ ? fluid.specificHeatAt(at) : referenceSpecificHeat_;
        const float conductivity = temperature_ ? fluid.thermalConductivityAt(at) : fluid.thermalConductivityValue();
        viscosity = temperature_ ? fluid.viscosityAt(at) : fluid.viscosityValue();
        prandtl_ = specificHeat * viscosity / conductivity;
        resistance_ = sublayerResistance(prandtl_ / turbulentPrandtl_);
        specificHeatRatio_ = specificHeat / referenceSpecificHeat_;

        const bool varies = temperature_ && (fluid.viscosity.hasCurve() || fluid.specificHeat.hasCurve() ||
                                             fluid.thermalConductivity().dependsOnTemperature());
        constantMaterial_ = varies ? nullptr : &fluid;
    }

    const std::vector<Material*>& materials_;
    const Variable* temperature_;
    float referenceSpecificHeat_, turbulentPrandtl_;
    const Material* constantMaterial_ = nullptr;
    float prandtl_ = 1, resistance_ = 0, specificHeatRatio_ = 1;
};

} // namespace Ventrix
