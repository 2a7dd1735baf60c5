// Fields that follow from the solution and enter no equation.

#include "Ventrix/Grid/ComputationalGrid.h"
#include "Ventrix/Matrix/SolutionMatrix.h"
#include "Ventrix/ModelContext.h"
#include "Ventrix/Regions/FaceRegion.h"
#include "Ventrix/Variables/Pressure.h"
#include "Ventrix/Variables/VariableCntrl.h"
#include "Ventrix/Variables/VelocityComponent.h"

#include <cmath>

namespace Ventrix {

namespace {

/// ρ v² / 2 of the air that enters through the faces of one axis of a fixed flow or an opening.
void addBoundaryDynamicPressures(const BndrySource& source, int axis, std::span<const float> density,
                                 std::span<float> totalPressure)
{
    const FaceRegion* region = source.region->asFace();
    if (!region || (source.kind != RegionAttributeType::FixFlow && source.kind != RegionAttributeType::FixPressure))
        return;
    const std::vector<float>& velocities = region->faceVelocities[axis];
    for (std::size_t i = 0; i < region->faceFlows.size(); ++i) {
        const int face = region->faces[i], cell = region->cells[i];
        if (!(region->faceFlows[i] > 0) || !region->grid->isFlowCell(cell) || region->grid->faceDirection(face) != axis)
            continue;
        const float velocity = velocities.empty() ? source.value : velocities[i];
        totalPressure[cell] += 0.5f * density[cell] * velocity * velocity;
    }
}

} // namespace

void SolutionMatrix::UpdateTotalPressure()
{
    VariableCntrl& variables = project.GetVariableCntrl();
    const Variable* pressure = variables.pressure();
    if (!pressure)
        return;
    std::vector<float>& total = variables.totalPressure.values;
    total.assign(pressure->fieldSize(), 0.0f);
    if (total.empty())
        return;

    pressure->visitValues([&](auto values) {
        for (int cell = 0; cell < std::ssize(total); ++cell)
            if (computationalGrid.isFlowCell(cell))
                total[cell] = static_cast<float>(values[cell]);
    });
    if (solvesFlow()) {
        for (const VelocityComponent* component : variables.velocity)
            for (const BndrySource& source : component->boundarySources)
                addBoundaryDynamicPressures(source, component->direction, densities(), total);
        addInnerDynamicPressures(total);
    }
    ExchangeHaloValues(total);
}

void SolutionMatrix::ComputeHeatFluxFields()
{
    VariableCntrl& variables = project.GetVariableCntrl();
    if (!variables.storeHeatFluxes)
        return;
    const float specificHeat = ReferenceSpecificHeat();
    for (int axis = 0; axis < 3; ++axis) {
        std::vector<float>& flux = variables.heatFlux[axis].values;
        flux.resize(GetCellCount());
        meanConductiveFluxes(axis, flux);
        for (float& value : flux)
            value *= specificHeat;
        ExchangeHaloValues(flux);
    }
    const auto& [x, y, z] = variables.heatFlux;
    std::vector<float>& magnitude = variables.heatFluxMagnitude.values;
    magnitude.resize(GetCellCount());
    for (std::size_t cell = 0; cell < magnitude.size(); ++cell)
        magnitude[cell] = std::hypot(x.values[cell], y.values[cell], z.values[cell]);
}

} // namespace Ventrix
