#include "Ventrix/Attributes/Flow/FixFlow.h"
#include "Ventrix/Attributes/RecordLines.h"

namespace Ventrix {

namespace {

/// A line of 1 or 0 that says whether the lines of an optional member follow.
template <class T>
void describeOptional(Record r, std::string_view key, std::string_view item, std::optional<T>& member)
{
    bool present = member.has_value();
    if (!r.named(key, item, present))
        return;
    if (r.reading())
        member = present ? std::optional<T>(std::in_place) : std::nullopt;
    if (member)
        member->describe(r);
}

} // namespace

void FixFlow::describeSettings(Record r)
{
    r.name(name, "Error reading fix-flow name!\n");
    r.named("Option=", "FixFlow option", option);
    r.since(7).named("DmDpOption=", "FixFlow dm/dp option", dMdPOption);
    r.named("FlowRate=", "FixFlow flowrate value", flowValue);
    describeSource(r);
    r.since(1).named("TransientMultiplier=", "FixFlow transient multiplier curve number", transientCurve);
    r.since(10).named("SpatialMapping=", "FixFlow spatial mapping number", spatialMappingIndex);
    r.since(8).named("DLLMultiplier=", "FixFlow DLL multiplier curve number", dllMultiplierIndex);
    r.since(2).named("MomentumConvectionModification=", "FixFlow momentum convection modification status",
                     momentumConvectionModification);
    r.since(4).named("FanControl=", "FixFlow fan control number", fanControlIndex);
    r.since(5).named("UseVelocity=", "FixFlow use velocity status", useVelocity);
    r.since(14).named("UseMassFlow=", "UseMassFlow", zeroOrOne(useMassFlow));
    r.between(14, 15).named("Environment=", "Environment", 0);

    const Record previous = r.since(followsCurve() || option == FixFlowOption::External ? 6 : 11);
    previous.named("HavePreviousValue=", "FixFlow previous flowrate status", havePreviousValue);
    previous.when(havePreviousValue).named("PreviousFlowRate=", "FixFlow previous flowrate value", flow);
    r.since(12).named("dMdP=", "FixFlow dMdP", dMdP);
    describeOptional(r.since(13), "FixFlowPattern=", "FixFlow fix flow pattern status", flowPattern);
    describeTriple(r.since(18), surfaceNormal, "Error reading FixFlow Surface Normal!\n");
}

void FixFlow::describeSource(Record r)
{
    if (followsCurve()) {
        r.named(option == FixFlowOption::CurveControl ? "CurveControl=" : "CurveArrayControl=",
                "FixFlow curve control number", curveControlIndex);
        describeOptional(r.since(9), "UseSensors=", "FixFlow sensor control status", sensorGroup);
    } else if (option == FixFlowOption::Coupling) {
        r.named("Coupling=", "FixFlow coupling number", couplingIndex);
    } else if (option == FixFlowOption::VelocityComponents) {
        for (float& component : velocityComponents)
            r.named("VelocityComponent=", "FixFlow velocity component value value", component);
    } else if (option == FixFlowOption::Controller) {
        r.named("Controller=", "FixFlow controller number", controllerIndex);
        r.since(3).named("ControllerResponse=", "FixFlow controller response curve number", controllerResponseCurve);
    }
}

void FixFlow::describeState(Record record)
{
    const Record r = record.indented(2);
    r.title(name);
    r.named("FlowRate=", "FixFlow flow rate", flow);
    r.named("FlowRatio=", "FixFlow flow ratio", flowRatio);
    r.since(12).named("DmDp=", "FixFlow dmdp", dMdP);
}

} // namespace Ventrix
