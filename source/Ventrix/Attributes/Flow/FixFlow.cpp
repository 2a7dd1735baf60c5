#include "Ventrix/Attributes/Flow/FixFlow.h"

#include "Ventrix/Attributes/Controls/Controller.h"
#include "Ventrix/Attributes/Controls/CurveArrayControl.h"
#include "Ventrix/Attributes/Controls/CurveControl.h"
#include "Ventrix/Attributes/Flow/FanControl.h"
#include "Ventrix/Regions/Region.h"
#include "Ventrix/Regions/RegionCoupling.h"
#include "Ventrix/Settings/ProjectSettings.h"

#include <cmath>

namespace Ventrix {

namespace {

/// A guess at how far the full range of a flow moves a controller's process value.
constexpr float flowGainEstimate = 40;

/// The sum of weight x `flowOf(fixed flow, region number)` over the coupled regions that have a fixed flow.
template <class FlowOf>
float weightedSum(const RegionCoupling* coupling, FlowOf flowOf)
{
    double sum = 0;
    for (std::size_t i = 0; coupling && i < coupling->coupledRegions.size(); ++i)
        if (const Region* region = coupling->coupledRegion(i))
            if (auto* source = region->attribute<FixFlow>())
                sum += coupling->weights[i] * flowOf(*source, coupling->coupledRegions[i]);
    return static_cast<float>(sum);
}

/// 1 or -1 when the region's value raises or lowers the controlling quantity, else 0.
float signOfRegion(const ControlVariable& quantity, int regionNumber)
{
    float weight = 0;
    if (quantity.lookupType == LookupType::RegionValues)
        for (const ControlEntry& entry : quantity.entries)
            if (entry.regionIndex == regionNumber)
                weight = entry.weight;
    return static_cast<float>((weight > 0) - (weight < 0));
}

} // namespace

FixFlow::FixFlow() : RegionAttribute(listType, "FixFlow") {}

bool FixFlow::equals(const RegionAttribute& other) const
{
    return sameMembers(*this, other, &FixFlow::option, &FixFlow::flowValue, &FixFlow::velocityComponents) &&
           RegionAttribute::equals(other);
}

void FixFlow::resolveReferences()
{
    if (sensorGroup && context())
        sensorGroup->checkMembers(*context());
}

FanControl* FixFlow::fanControl() const
{
    return find<FanControl>(fanControlIndex);
}

CurveControl* FixFlow::curveControl() const
{
    return option == FixFlowOption::CurveControl ? find<CurveControl>(curveControlIndex) : nullptr;
}

RegionCoupling* FixFlow::coupling() const
{
    return option == FixFlowOption::Coupling ? find<RegionCoupling>(couplingIndex) : nullptr;
}

float FixFlow::sensorOffset() const
{
    return sensorGroup && context() ? sensorGroup->value(*context()) : 0;
}

void FixFlow::commitStep()
{
    CurveControl* curve = curveControl();
    if (curve && fanControl())
        havePreviousValue = curve->controlVariable.havePreviousValue = true;
}

void FixFlow::updateFlowRate(int regionNumber)
{
    if (updated || option == FixFlowOption::External)
        return;
    updated = true; // first, so that flows coupled in a ring see each other's old value
    dMdP = 0;

    // Every source gives the governing quantity, the mass flow when that is what is prescribed, and the multipliers
    // scale that same quantity. Were the curves, couplings, controllers and fans to write the volume flow while the
    // multipliers scaled the mass flow, a mass-flow opening on a curve would keep neither.
    float newFlow = sourceFlow(regionNumber);
    const float multiplier = curveFactor(transientCurve) * dllFactor(dllMultiplierIndex);
    newFlow *= multiplier;

    // Files keep the volume flow only, so a mass flow has nothing to relax from until it has been updated.
    const bool hasOldFlow = !firstUpdate_ || (havePreviousValue && !useMassFlow);
    if (followsCurve() && hasOldFlow)
        newFlow = (1 - relaxation) * governingFlow() + relaxation * newFlow;
    governingFlow() = newFlow;
    firstUpdate_ = false;
    if (FanControl* fan = fanControl())
        fan->flowRate = std::abs(newFlow);

    const float nominalFlow = flowValue * multiplier;
    flowRatio = option == FixFlowOption::CurveControl && std::abs(nominalFlow) > 0 ? newFlow / nominalFlow : 1;
}

float FixFlow::sourceFlow(int regionNumber)
{
    switch (option) {
    case FixFlowOption::CurveControl: {
        CurveControl* curve = curveControl();
        return curve ? curveFlow(*curve, regionNumber) : governingFlow();
    }
    case FixFlowOption::CurveArrayControl: {
        auto* curves = find<CurveArrayControl>(curveControlIndex);
        return curves ? curves->evaluate(sensorOffset()) : governingFlow();
    }
    case FixFlowOption::Coupling: return coupledFlow();
    case FixFlowOption::Controller: return controlledFlow();
    default: {
        FanControl* fan = fanControl();
        return fan ? fan->scaledFlow(flowValue) : flowValue;
    }
    }
}

float FixFlow::curveFlow(CurveControl& curve, int regionNumber)
{
    const bool wantsSlope = context()->settings().adjustCoefficientsForPressure;
    if (FanControl* fan = fanControl()) {
        const float derated = fan->deratedFlow(curve);
        if (wantsSlope)
            dMdP = fan->deratedSlope(curve);
        return derated;
    }
    if (wantsSlope && dMdPOption == DmDpOption::FromCurve)
        dMdP = signOfRegion(curve.controlVariable, regionNumber) * curve.curve.slope(0);
    return curve.evaluate(sensorOffset());
}

float FixFlow::coupledFlow() const
{
    return weightedSum(coupling(), [&](FixFlow& source, int regionNumber) {
        source.updateFlowRate(regionNumber);
        return useMassFlow ? source.massFlow : source.flow;
    });
}

float FixFlow::controlledFlow() const
{
    const auto* controller = find<Controller>(controllerIndex);
    if (!controller)
        return 0;
    if (controllerResponseCurve < 0)
        return controller->currentOutput * flowValue;
    auto* response = find<CurveControl>(controllerResponseCurve);
    return response ? response->evaluate(controller->currentOutput) : 0;
}

void FixFlow::updateCoupledMassFlow()
{
    if (option == FixFlowOption::Coupling)
        massFlow = weightedSum(coupling(), [](const FixFlow& source, int) { return source.massFlow; });
}

void FixFlow::registerWithController() const
{
    if (option == FixFlowOption::Controller)
        if (auto* controller = find<Controller>(controllerIndex))
            controller->setGainEstimate(*this, flowGainEstimate, std::abs(flowValue));
    if (const FanControl* fan = fanControl())
        if (Controller* controller = fan->controller())
            controller->setGainEstimate(*fan, flowGainEstimate, std::abs(flowValue));
}

} // namespace Ventrix
