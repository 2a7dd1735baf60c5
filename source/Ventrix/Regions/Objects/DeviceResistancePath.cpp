#include "Ventrix/Regions/Objects/DeviceResistancePath.h"

#include "Ventrix/Attributes/Flow/DeviceResistance.h"
#include "Ventrix/Attributes/Flow/FixFlow.h"
#include "Ventrix/Attributes/Heat/Heat.h"
#include "Ventrix/Grid/ComputationalGrid.h"
#include "Ventrix/LinearSolvers/Equations.h"
#include "Ventrix/Matrix/SolutionMatrix.h"
#include "Ventrix/Regions/CompositeRegion.h"
#include "Ventrix/Regions/FaceRegion.h"
#include "Ventrix/Regions/Objects/PathMeans.h"
#include "Ventrix/Variables/Variable.h"

#include <cmath>

namespace Ventrix {

namespace {

/// Calls `visit(face, cell, area)` for the faces whose air this process owns.
template <class Visit>
void forEachAirFace(const FaceRegion& region, Visit visit)
{
    for (int i = 0; i < region.size(); ++i)
        if (const int face = region.faces[i], cell = region.cells[i]; region.grid->isOwnedFlowCell(cell))
            visit(face, cell, double{region.grid->faceAreaSeenFrom(face, cell)});
}

/// The air before the supplies or before the returns, by area.
struct SideAir {
    WeightedMean pressure, density, temperature;

    double area() const { return pressure.weight; }
    DeviceResistance::Side state() const { return {temperature.mean(), density.mean()}; }
};

struct DeviceAir {
    SideAir supply, intake;
    std::vector<double> openingAreas;
    const Material* fluid = nullptr; ///< null on a process that holds none of the returns
};

DeviceAir measureAir(std::span<const PathOpening> openings, const Variable& pressure)
{
    const SolutionMatrix& matrix = *pressure.solutionMatrix;
    const std::span<const float> density = matrix.densities();
    const Variable* temperature = matrix.temperatureVariable();

    DeviceAir air;
    air.openingAreas.resize(openings.size());
    Mpi::Reduction reduction;
    for (std::size_t i = 0; i < openings.size(); ++i) {
        SideAir& side = openings[i].isSupply ? air.supply : air.intake;
        forEachAirFace(*openings[i].region, [&](int, int cell, double area) {
            air.openingAreas[i] += area;
            side.pressure.add(pressure.value(cell), area);
            side.density.add(density[cell], area);
            side.temperature.add(temperature ? temperature->value(cell) : 0, area);
            if (!air.fluid && !openings[i].isSupply)
                air.fluid = matrix.GetCellMaterial(cell);
        });
        reduction.sum(air.openingAreas[i]);
    }
    for (SideAir* side : {&air.supply, &air.intake})
        for (WeightedMean* mean : {&side->pressure, &side->density, &side->temperature})
            reduction.sum(mean->weightedSum, mean->weight);
    reduction.run();
    return air;
}

bool overridesFlow(const DeviceResistance& device, double specifiedFlow)
{
    switch (device.overrideSpecification) {
    case DeviceResistance::Override::Always: return true;
    case DeviceResistance::Override::WhenNoFlow: return specifiedFlow == 0;
    case DeviceResistance::Override::WhenGreater: return specifiedFlow == 0 || specifiedFlow < device.currentFlow;
    default: return false;
    }
}

/// Pa s/m³: twice the pressure that a unit of flow costs at the operating point.
double pressurePerFlow(const DeviceResistance& device)
{
    constexpr double leastFlow = 1e-6;
    if (device.nonReturn && device.currentDP > 0)
        return fixedCoefficient;
    return 2 * (device.viscousResistance +
                device.inertialResistance * std::max<double>(std::abs(device.currentFlow), leastFlow));
}

} // namespace

void applyDeviceResistance(CompositeRegion& object, const Variable& pressure)
{
    if (const Heat* heat = object.attribute<Heat>(); heat && heat->usesLogicalHeatLoad())
        return;
    if (!object.supplyComposite() || !object.returnComposite())
        throw std::runtime_error("Error: Wrong types for supply and return regions!\n");
    if (object.supplyComposite()->IsEmpty() && object.returnComposite()->IsEmpty())
        throw std::runtime_error("Error: Flow path has zero number of supply or return regions!\n");

    const std::vector<PathOpening> openings = openingsOf(object);
    const DeviceAir air = measureAir(openings, pressure);
    const double density = air.supply.density.mean();
    double specifiedFlow = 0;
    for (const PathOpening& opening : openings) {
        opening.flow->updateFlowRate(opening.region->index);
        if (opening.isSupply && density > 0)
            specifiedFlow += opening.flow->useMassFlow ? opening.flow->massFlow / density : opening.flow->flow;
    }

    DeviceResistance& device = *object.attribute<DeviceResistance>();
    device.updateOperatingPoint(air.supply.pressure.mean() - air.intake.pressure.mean() +
                                device.buoyancyPressure(air.supply.state(), air.intake.state(), air.fluid));
    if (!(air.supply.area() > 0 && air.intake.area() > 0) || !overridesFlow(device, specifiedFlow))
        return;

    const double resistance = pressurePerFlow(device);
    for (std::size_t i = 0; i < openings.size(); ++i) {
        const double share = air.openingAreas[i] / (openings[i].isSupply ? air.supply.area() : -air.intake.area());
        FixFlow& flow = *openings[i].flow;
        flow.updated = true;
        flow.flow = static_cast<float>(share * device.currentFlow);
        if (flow.useMassFlow)
            flow.massFlow = static_cast<float>(density * flow.flow);
        flow.dMdP = resistance != 0 ? static_cast<float>(-std::abs(density / resistance)) : 0;
    }
}

float storeDeviceHeight(CompositeRegion& object, const Vector& up)
{
    if (!object.IsDeviceResistancePath())
        return 0;
    WeightedMean supply, intake;
    for (const PathOpening& opening : openingsOf(object))
        forEachAirFace(*opening.region, [&](int face, int, double area) {
            (opening.isSupply ? supply : intake).add(dot(object.grid->faceCentre(face) - Point{}, up), area);
        });
    Mpi::sumAll(supply.weightedSum, supply.weight, intake.weightedSum, intake.weight);
    return object.attribute<DeviceResistance>()->height = supply.mean() - intake.mean();
}

} // namespace Ventrix
