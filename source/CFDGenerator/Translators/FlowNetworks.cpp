// Circuits of pipes and ducts, and their ties to cooling units, vents and sensors.

#include "CFDGenerator/CaseAssembly.h"
#include "CFDGenerator/FlowNetworks/NetworkBuilder.h"
#include "CFDGenerator/FlowNetworks/NetworkResults.h"
#include "CFDGenerator/ResultWriter.h"
#include "CFDGenerator/Translators/Families.h"
#include "CFDGenerator/Translators/Sensors.h"
#include "Ventrix/Attributes/Flow/FixFlow.h"
#include "Ventrix/Attributes/Heat/ACUCooling.h"
#include "Ventrix/FlowNetwork/CWFlowNetworkModel.h"
#include "Ventrix/FlowNetwork/FlowNetworkCntrl.h"
#include "Ventrix/Grid/ComputationalGrid.h"
#include "Ventrix/Monitors/Sensor.h"
#include "Ventrix/Project/Project.h"

namespace CFDGenerator {

using namespace Ventrix;

namespace {

void plan(const Part& part, CasePlan& plan)
{
    buildNetwork(part.getEntity(), plan.findings);
}

void tieCoil(const BuiltNetwork::Coil& nodes, FlowNetworkData& data, std::size_t networkIndex, CaseAssembly& assembly)
{
    Region* object = assembly.regionOf(*nodes.coil->link("Cooling Unit").getEntity());
    ACUCooling* unit = object ? object->attribute<ACUCooling>() : nullptr;
    if (!unit) { // it is switched off, and has closed its valve
        data.network.setHydraulicResistance(nodes.inlet, nodes.coilOutlet,
                                            FNSolver::ScalingFunctor(std::numeric_limits<double>::max()));
        return;
    }
    require(!object->has(CWFlowNetworkModel::listType), "its Cooling Unit has another coil.");
    const FNSolver::FluidProperties& coolant = data.network.graph.fluidAt(nodes.inlet);
    unit->coolantDensity = static_cast<float>(coolant.density);
    unit->coolantCp = static_cast<float>(coolant.specificHeat);

    auto& model = assembly.attach<CWFlowNetworkACUModel>(*object);
    model.flowNetworkIndex = networkIndex;
    model.inletPartnerNode = model.inletNode = model.coilFromNode = nodes.inlet;
    model.coilToNode = nodes.coilOutlet;
    model.outletSourceNode = nodes.mixed;
    model.outletNode = nodes.outlet;
    if (nodes.coil->isYes("Bypass")) {
        model.bypassFromNode = nodes.inlet;
        model.bypassToNode = nodes.mixed;
    }
}

/// `estimate` is the network on its own: it sets the scale of the solver's relaxation, and the first velocities.
void tieVent(const BuiltNetwork::Vent& nodes, const FNSolver::Graph& estimate, std::size_t networkIndex,
             CaseAssembly& assembly)
{
    Region* region = assembly.regionOf(*nodes.vent);
    if (!region)
        return; // it has a finding of its own
    const FaceRegion& faces = *region->asFace();
    auto& model = assembly.attach<FlowNetworkModel>(*region);
    model.flowNetworkIndex = networkIndex;
    model.boundaryNode = nodes.boundaryNode;
    model.connectedNode = nodes.connectedNode;
    model.normal[assembly.grid().faceDirection(faces.faces[0])] =
        assembly.grid().faceSign(faces.faces[0], faces.cells[0]);
    model.flowDirection = model.normal;
    model.boundaryPressureOption = FlowNetworkModel::PressureOption::Own;
    model.volumeFlowRate = estimate.edgeFlow(nodes.connectedNode, nodes.boundaryNode);
    model.volumeFlowRate.value /= estimate.fluidAt(nodes.boundaryNode).density;

    FixFlow& flow = *region->attribute<FixFlow>();
    flow.option = FixFlowOption::External;
    flow.flowValue = static_cast<float>(model.volumeFlowRate.value);
}

void tieSensor(const Entity& sensor, std::size_t sensorIndex, std::size_t networkIndex, CaseAssembly& assembly)
{
    const int number = sensorOf(sensor, assembly).index;
    auto& model = assembly.attach<CWFlowNetworkSensorModel>(*assembly.regionOf(sensor));
    model.flowNetworkIndex = networkIndex;
    model.networkSensorIndex = sensorIndex;
    model.cfdSensorNumber = number;
}

/// Throws when the flows of a linked network cannot be found, even with every vent at the same pressure.
FNSolver::Graph solvedAlone(const FlowNetworkData& data)
{
    FNSolver::ThermalFluidNetwork network = data.network;
    network.setSolveSingleTimeStep();
    try {
        if (data.linkedTo3D())
            network.solveHydraulics();
    } catch (const std::runtime_error& error) {
        throw std::runtime_error(std::string("it cannot be solved. ") + error.what() + network.faultReport());
    }
    return network.graph;
}

void build(const Part& part, CaseAssembly& assembly)
{
    Findings planned;
    BuiltNetwork built = buildNetwork(part.getEntity(), planned);
    const FNSolver::Graph estimate = solvedAlone(built.data);
    FlowNetworkCntrl& control = assembly.project().GetFlowNetworkCntrl();
    control.blockageLimit = assembly.project().settings().flowBlockageLimit;
    const std::size_t index = addNetwork(part.getEntity(), std::move(built.data), control);

    for (const BuiltNetwork::Coil& nodes : built.coils)
        assembly.findings.guard(*nodes.coil, "Invalid Value",
                                [&] { tieCoil(nodes, *control.find(index), index, assembly); });
    for (const BuiltNetwork::Vent& nodes : built.vents)
        tieVent(nodes, estimate, index, assembly);
    for (std::size_t sensor = 0; sensor < built.sensors.size(); ++sensor)
        tieSensor(*built.sensors[sensor], sensor, index, assembly);
}

void report(const Part& part, ResultWriter& results)
{
    extractFlowNetworkData(part.getEntity(), results.project.GetFlowNetworkCntrl(), results.project.GetStore(),
                           results.time);
}

} // namespace

Translators flowNetworkTranslators()
{
    return {{.type = Flow_Network_t, .plan = plan, .build = build, .report = report}};
}

} // namespace CFDGenerator
