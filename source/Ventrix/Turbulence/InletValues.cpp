#include "Ventrix/Turbulence/InletValues.h"

#include "Ventrix/Attributes/Flow/Environment.h"
#include "Ventrix/Attributes/Materials/Material.h"
#include "Ventrix/Regions/FaceRegion.h"
#include "Ventrix/Variables/InletTurbulenceProfile.h"
#include "Ventrix/Variables/VariableNames.h"

#include <cmath>

namespace Ventrix {
namespace {

double speedOf(const Environment& environment)
{
    const auto component = [&](int axis) { return environment.valueOf(VariableNames::velocity[axis]).value_or(0); };
    return std::hypot(component(0), component(1), component(2));
}

} // namespace

void setInletTurbulenceValues(std::span<Region* const> regions, const InletTurbulence& inlet, double viscosityConstant)
{
    const bool needsArea = inlet.specification != InletTurbulence::Specification::IntensityAndViscosity;
    for (Region* region : regions) {
        auto* environment = region->attribute<Environment>();
        if (!environment)
            continue;
        environment->inletTurbulence = inlet;
        FaceRegion* face = region->asFace();
        const double speed = speedOf(*environment);
        if (!face || speed <= 0 || (needsArea && face->totalArea <= 0))
            continue;

        const double density = environment->material ? environment->material->constantDensity() : 0;
        const TurbulenceValues values =
            inletTurbulenceValues(inlet, speed, face->totalArea, density, viscosityConstant);
        environment->setValue(VariableNames::kineticEnergy, static_cast<float>(values.kineticEnergy));
        environment->setValue(VariableNames::dissipation, static_cast<float>(values.dissipation));
        face->turbulenceInlet = true;
    }
}

} // namespace Ventrix
