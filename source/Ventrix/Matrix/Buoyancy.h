#pragma once

#include "Ventrix/Attributes/Controls/Gravity.h"
#include "Ventrix/Attributes/Materials/Material.h"
#include "Ventrix/Grid/ComputationalGrid.h"
#include "Ventrix/Matrix/SolutionMatrix.h"
#include "Ventrix/Matrix/TransportRules.h"
#include "Ventrix/ModelContext.h"
#include "Ventrix/Regions/SolutionRegionCntrl.h"
#include "Ventrix/Variables/VariableCntrl.h"

namespace Ventrix {

/// How far a fluid's density lies above the one that the pressure is in hydrostatic balance with, kg/m³.
struct DensityExcess {
    DensityExcess() = default;
    DensityExcess(const Material& fluid, float temperature)
        : referenceTemperature(temperature), referenceDensity(fluid.densityAt(temperature)),
          perKelvin(fluid.isIdealGas() ? 0 : -fluid.expansivity * fluid.constantDensity()),
          usesCellDensity(!fluid.hasUniformDensity())
    {
    }

    float operator()(float temperature, float density) const
    {
        return perKelvin * (temperature - referenceTemperature) + (usesCellDensity ? density - referenceDensity : 0);
    }

    float referenceTemperature = 0;
    float referenceDensity = 0;
    float perKelvin = 0; ///< Boussinesq
    bool usesCellDensity = false;
};

/// Does nothing to a face.
struct NoFaceStep {
    void operator()(InnerFace) const {}
};

/// Adds the weight, N, of that excess in the control volumes of the current component's faces that `acts(face)`
/// accepts. `before(face)` is called for each face before its weight is added, so that a pass that adds another force
/// first can share the walk. Each face takes the fluid of its low cell, not one fluid for all the faces of a solution
/// region, the material of its first cell: a region may hold more than one fluid, as where a second one fills a space
/// through its opening, and its first cell need not hold the fluid of the others.
template <class Faces, class Acts, class Before = NoFaceStep>
void addBuoyancy(const SolutionMatrix& matrix, const Faces& faces, float referenceTemperature, const Acts& acts,
                 OpenAreas areas, std::span<float> force, const Before& before = {})
{
    const int axis = matrix.currentVariable->direction;
    const float halfGravity = 0.5f * matrix.GetProject().GetGravity().vector()[axis];
    const auto widths = matrix.GetGrid().cellWidths(axis);
    const auto density = matrix.flowDensities();
    const auto add = [&](const auto& temperatureOf) {
        const Material* fluid = nullptr;
        DensityExcess excess;
        faces.forEach([&](InnerFace face) {
            before(face);
            if (!acts(face))
                return;
            if (matrix.GetCellMaterial(face.low) != fluid) {
                fluid = matrix.GetCellMaterial(face.low);
                excess = DensityExcess(*fluid, referenceTemperature);
            }
            force[face.slot] += areas[face.slot] * halfGravity *
                                (excess(temperatureOf(face.low), density[face.low]) * widths[face.low] +
                                 excess(temperatureOf(face.high), density[face.high]) * widths[face.high]);
        });
    };
    if (const Variable* temperature = matrix.temperatureVariable())
        temperature->visitValues([&](auto values) { add([=](int cell) { return static_cast<float>(values[cell]); }); });
    else
        add([=](int) { return referenceTemperature; });
}

/// Where buoyancy acts on the current component: nowhere, on all open faces with one reference temperature, or on the
/// faces of each solution region with its own.
enum class BuoyancyReach { None, AllFaces, ByRegion };

inline BuoyancyReach buoyancyReach(const SolutionMatrix& matrix)
{
    ModelContext& project = matrix.GetProject();
    const Gravity& gravity = project.GetGravity();
    const bool hasHeavySpecies = std::ranges::any_of(project.GetVariableCntrl().concentrations,
                                                     [](const Variable* species) { return species->fluidMaterial(); });
    if (!gravity.active || gravity.vector()[matrix.currentVariable->direction] == 0 ||
        (!matrix.temperatureVariable() && !hasHeavySpecies))
        return BuoyancyReach::None;
    const SolutionRegionCntrl& control = project.GetSolutionRegionCntrl();
    return control.useMultipleReferenceTemperatures && control.solutionRegions.size() >= 2 ? BuoyancyReach::ByRegion
                                                                                           : BuoyancyReach::AllFaces;
}

/// The same on all open faces, or where each solution region has its own reference temperature, on `facesIn(region)`.
/// With one reference temperature the walk takes the open faces at once rather than region by region: the solution
/// regions part the fluid's cells among them, so that the faces and their weights are the same, in one walk.
template <class Faces, class FacesIn, class Acts>
void addBuoyancyForces(const SolutionMatrix& matrix, const Faces& openFaces, const FacesIn& facesIn, const Acts& acts,
                       OpenAreas areas, std::span<float> force)
{
    const BuoyancyReach reach = buoyancyReach(matrix);
    if (reach == BuoyancyReach::None)
        return;
    const Gravity& gravity = matrix.GetProject().GetGravity();
    if (reach == BuoyancyReach::AllFaces)
        return addBuoyancy(matrix, openFaces, gravity.referenceTemperature, acts, areas, force);
    const SolutionRegionCntrl& control = matrix.GetProject().GetSolutionRegionCntrl();
    constexpr float lowestSetTemperature = -1000;
    for (const auto& region : control.solutionRegions)
        addBuoyancy(matrix, facesIn(*region),
                    region->referenceTemperature < lowestSetTemperature ? gravity.referenceTemperature
                                                                        : region->referenceTemperature,
                    acts, areas, force);
}

} // namespace Ventrix
