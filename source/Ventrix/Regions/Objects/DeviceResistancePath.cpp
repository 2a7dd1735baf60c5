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
#include <deque>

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

/// The air around one device; valid once the reduction has run, until when it must stay where it is.
struct DeviceAir {
    DeviceResistance& device;
    std::vector<PathOpening> openings;
    std::vector<double> openingAreas;
    SideAir supply, intake;
    DeviceResistance::Buoyancy buoyancy; ///< only the processes that hold a return know the fluid

    DeviceAir(const CompositeRegion& object, const Variable& pressure, Mpi::Reduction& reduction)
        : device(*object.attribute<DeviceResistance>()), openings(openingsOf(object)), openingAreas(openings.size())
    {
        const SolutionMatrix& matrix = *pressure.solutionMatrix;
        const std::span<const float> density = matrix.densities();
        const Variable* temperature = matrix.temperatureVariable();
        const Material* fluid = nullptr;
        for (std::size_t i = 0; i < openings.size(); ++i) {
            SideAir& side = openings[i].isSupply ? supply : intake;
            forEachAirFace(*openings[i].region, [&](int, int cell, double area) {
                openingAreas[i] += area;
                side.pressure.add(pressure.value(cell), area);
                side.density.add(density[cell], area);
                side.temperature.add(temperature ? temperature->value(cell) : 0, area);
                if (!fluid && !openings[i].isSupply)
                    fluid = matrix.GetCellMaterial(cell);
            });
            reduction.sum(openingAreas[i]);
        }
        for (SideAir* side : {&supply, &intake})
            for (WeightedMean* mean : {&side->pressure, &side->density, &side->temperature})
                reduction.sum(mean->weightedSum, mean->weight);
        if (fluid)
            buoyancy = device.buoyancyOf(*fluid);
        reduction.max(buoyancy.expansivity, buoyancy.referenceDensity);
    }
};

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

void driveAirThrough(const DeviceAir& air)
{
    const std::vector<PathOpening>& openings = air.openings;
    const double density = air.supply.density.mean();
    double specifiedFlow = 0;
    for (const PathOpening& opening : openings) {
        opening.flow->updateFlowRate(opening.region->index);
        if (opening.isSupply && density > 0)
            specifiedFlow += opening.flow->useMassFlow ? opening.flow->massFlow / density : opening.flow->flow;
    }

    DeviceResistance& device = air.device;
    device.updateOperatingPoint(air.supply.pressure.mean() - air.intake.pressure.mean() +
                                device.buoyancyPressure(air.supply.state(), air.intake.state(), air.buoyancy));
    // A side that has no face in the air on any process has no area to share the device's flow out by: its openings
    // keep their flows, where the shares of a zero area would be infinite or undefined.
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
        // A device without resistance drives no flow, and its faces take no slope: a quotient over a least
        // resistance (1e-23) would put the density times 1e23 into the coefficients of their cells, which would hold
        // the pressure there as an opening does, on a path that the device's law says is shut.
        flow.dMdP = resistance != 0 ? static_cast<float>(-std::abs(density / resistance)) : 0;
    }
}

} // namespace

void applyDeviceResistances(const Variable& pressure)
{
    Mpi::Reduction reduction;
    std::deque<DeviceAir> devices;
    for (const BndrySource& source : pressure.boundarySources) {
        const CompositeRegion* object = source.region->asComposite();
        // Only a path whose first two members are composites comes this far, so the types of the supply and return
        // members need no check of their own here: an object whose members are of other types is no path, and its
        // device resistance drives no flow.
        if (source.kind != RegionAttributeType::DeviceResistance || !object || !object->IsDeviceResistancePath())
            continue;
        if (const Heat* heat = object->attribute<Heat>(); heat && heat->usesLogicalHeatLoad())
            continue;
        if (object->supplyComposite()->IsEmpty() && object->returnComposite()->IsEmpty())
            throw std::runtime_error("Error: Flow path has zero number of supply or return regions!\n");
        devices.emplace_back(*object, pressure, reduction);
    }
    reduction.run();
    for (const DeviceAir& air : devices)
        driveAirThrough(air);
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
