#include "Ventrix/FlowNetwork/CWFlowNetworkModel.h"

#include "Foundation/Streams/Lines.h"
#include "Ventrix/FlowNetwork/FlowNetworkData.h"

#include <limits>

namespace Ventrix {

namespace {

/// Before it every model was a cooling unit's, with lines of its own.
constexpr int firstVersionWithClasses = 3;

constexpr const char* unitClass = "CWFlowNetworkACU";
constexpr const char* exchangerClass = "CWFlowNetworkHX";
constexpr const char* sensorClass = "CWFlowNetworkSensor";

/// What an opening of that fraction multiplies a resistance by. A path that is shut, or opened by less than nothing,
/// takes the largest resistance: a fraction below 0 left to 1 / fraction would make the resistance negative, and so
/// drive the flow against the pressure, where a valve past its stop is only shut.
FNSolver::ScalingFunctor throttle(double fraction)
{
    return FNSolver::ScalingFunctor(fraction > 0 ? 1 / fraction : std::numeric_limits<double>::max());
}

} // namespace

std::unique_ptr<CWFlowNetworkModel> CWFlowNetworkModel::createForBlock(std::istream& in, int version)
{
    const std::string indent = "  ";
    const std::string line = version < firstVersionWithClasses ? indent + unitClass : CustomStreams::peekLine(in);
    if (line == indent + unitClass)
        return std::make_unique<CWFlowNetworkACUModel>();
    if (line == indent + exchangerClass)
        return std::make_unique<CWFlowNetworkHXModel>();
    if (line == indent + sensorClass)
        return std::make_unique<CWFlowNetworkSensorModel>();
    throw std::runtime_error("Unrecognised network object type:- " + line);
}

void CWFlowNetworkModel::describeHead(Record r, std::string_view className)
{
    r.since(firstVersionWithClasses).title(className);
    describeName(r);
    describeNetworkIndex(r);
}

void CWFlowNetworkModel::describeNodes(Record r)
{
    r.keyed("InletIndices=", "Flow Network Object Inlet Indices", inletPartnerNode, inletNode);
    r.keyed("OutletIndices=", "Flow Network Object Outlet Indices", outletSourceNode, outletNode);
    describeEarlierInletTemp(r);
}

void CWFlowNetworkModel::describeEarlierInletTemp(Record r)
{
    r.withTrailingBlank().keyed("EarlierInletTemp=", "Flow Network Earlier Inlet Temp", earlierInletTemp.status,
                                earlierInletTemp.value);
}

void CWFlowNetworkModel::describeState(Record r)
{
    r.title(name);
    describeEarlierInletTemp(r);
}

bool CWFlowNetworkModel::equals(const RegionAttribute& other) const
{
    using Model = CWFlowNetworkModel;
    return FlowNetworkModelBase::equals(other) && sameMembers(*this, other, &Model::inletNode, &Model::inletPartnerNode,
                                                              &Model::outletNode, &Model::outletSourceNode);
}

void CWFlowNetworkModel::updateCachedValues(std::ostream& log)
{
    inletTemperature = nodeTemperature(inletNode);
    outletTemperature = nodeTemperature(outletNode);
    massFlowRate = edgeFlow(outletSourceNode, outletNode);
    updateFluidProperties();

    logUpdate(log);
    logValue(log, "Inlet Temperature:                 ", inletTemperature);
    logValue(log, "Outlet Temperature:                ", outletTemperature);
    logValue(log, "Mass Flow Rate:                    ", massFlowRate);
}

// ---- A cooling unit

void CWFlowNetworkACUModel::describeSettings(Record r)
{
    describeHead(r, unitClass);
    describeNodes(r.since(firstVersionWithClasses));
    const Record old = r.before(firstVersionWithClasses);
    old.keyed("ACUInletIndices=", "Flow Network ACU Inlet Indices", inletPartnerNode, inletNode);
    old.keyed("ACUOutletIndices=", "Flow Network ACU Outlet Indices", outletSourceNode, outletNode);
    r.keyed("ACUCoilIndices=", "Flow Network ACU Coil Indices", coilFromNode, coilToNode);
    r.keyed("ACUBypassIndices=", "Flow Network ACU Bypass Indices", bypassFromNode, bypassToNode);
    describeValve(r);
}

void CWFlowNetworkACUModel::describeState(Record r)
{
    r.since(1).title(name);
    describeEarlierInletTemp(r.since(firstVersionWithClasses));
    describeValve(r.since(1));
}

void CWFlowNetworkACUModel::describeValve(Record r)
{
    r.keyed("ValveFraction=", "Flow Network Valve Fraction", valveFraction);
    describeEarlierInletTemp(r.between(2, 2));
}

bool CWFlowNetworkACUModel::equals(const RegionAttribute& other) const
{
    using Model = CWFlowNetworkACUModel;
    return CWFlowNetworkModel::equals(other) && sameMembers(*this, other, &Model::coilFromNode, &Model::coilToNode,
                                                            &Model::bypassFromNode, &Model::bypassToNode);
}

void CWFlowNetworkACUModel::updateCachedValues(std::ostream& log)
{
    CWFlowNetworkModel::updateCachedValues(log);
    coilMassFlowRate = edgeFlow(coilFromNode, coilToNode);
    logValue(log, "Coil Mass Flow Rate:               ", coilMassFlowRate);
}

void CWFlowNetworkACUModel::moveValveTowards(float position)
{
    constexpr float taken = 0.1f;
    constexpr float kept = 0.9f;
    valveFraction = double{taken} * position + double{kept} * valveFraction;
}

void CWFlowNetworkACUModel::applyValve() const
{
    FlowNetworkData* data = networkData();
    if (!data)
        return;
    if (bypassFromNode != FNSolver::noIndex && bypassToNode != FNSolver::noIndex)
        data->network.setHydraulicResistance(bypassFromNode, bypassToNode, throttle(1 - valveFraction));
    data->network.setHydraulicResistance(coilFromNode, coilToNode, throttle(valveFraction));
}

// ---- The others

void CWFlowNetworkHXModel::describeSettings(Record r)
{
    describeHead(r, exchangerClass);
    describeNodes(r);
}

void CWFlowNetworkSensorModel::describeSettings(Record r)
{
    describeHead(r, sensorClass);
    describeNodes(r);
    r.keyed("NetworkSensorIndex=", "Flow Network Sensor Index", networkSensorIndex);
    r.since(4).keyed("VentrixSensorNumber=", "Flow Network Sensor Region Number", cfdSensorNumber);
}

} // namespace Ventrix
