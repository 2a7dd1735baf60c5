// The settings block of the k-epsilon models. Every line is optional, but their order is fixed.

#include "Foundation/Streams/Lines.h"
#include "Ventrix/Attributes/Record.h"
#include "Ventrix/Turbulence/KETurbulence.h"

#include <ostream>

namespace Ventrix {
namespace {

bool comesNext(Record r, std::string_view start)
{
    return r.writing() || CustomStreams::peekLine(r.in()).starts_with(start);
}

/// A heading, and "On" or "Off" on the next line. False when the heading is not there.
bool onOff(Record r, std::string_view heading, bool& on)
{
    if (r.reading() && CustomStreams::peekLine(r.in()) != "  " + std::string(heading))
        return false;
    r.title(heading);
    if (r.reading())
        on = r.readWholeLine() == "    On";
    else
        r.heading(on ? "On" : "Off");
    return true;
}

void yesOrNo(Record r, std::string_view key, bool& yes)
{
    const std::string start = "  " + std::string(key);
    if (r.writing())
        r.out() << start << (yes ? "= Yes\n" : "= No\n");
    else if (comesNext(r, start))
        yes = r.readWholeLine() == start + "= Yes";
}

void describeInlet(Record r, InletTurbulence& inlet)
{
    using enum InletTurbulence::Specification;
    if (!onOff(r, "Inlet Turbulence", inlet.on) || !inlet.on || !comesNext(r, "    Inlet Specification Type"))
        return;
    r.scanned("Inlet Specification Type=", "Error reading inlet specification type!\n", inlet.specification);
    const bool byViscosity = inlet.specification == IntensityAndViscosity;
    const bool byLength = inlet.specification == IntensityAndLengthScale;
    r.when(byViscosity || byLength)
        .scanned("Inlet Intensity=", "Error reading inlet turbulence intensity!\n", inlet.intensity);
    r.when(byViscosity)
        .scanned("Inlet Viscosity=", "Error reading inlet turbulent viscosity!\n", inlet.turbulentViscosity);
    r.when(byLength).scanned("Inlet Length Scale Coefficient=", "Error reading inlet length scale coefficient!\n",
                             inlet.lengthScaleCoefficient);
}

void describeResistances(Record r, KESettings& s)
{
    if (onOff(r, "Face Resistance Turbulence", s.faceResistanceTurbulence))
        r.require(onOff(r, "Volume Resistance Turbulence", s.volumeResistanceTurbulence),
                  "Error reading resistance turbulence setting.\n");
    if (onOff(r, "Set Face Resistance Flow To Laminar", s.faceResistanceLaminar))
        r.require(onOff(r, "Set Volume Resistance Flow To Laminar", s.volumeResistanceLaminar),
                  "Error reading resistance flow turbulence setting.\n");
}

} // namespace

void KETurbulence::describeSettings(Record r)
{
    describeInlet(r, settings.inlet);
    describeResistances(r, settings);
    if (comesNext(r, "  Turbulent Viscosity"))
        r.indented(2).scanned("Turbulent Viscosity Upper Bound=", "Error reading viscosity upper bound\n",
                              settings.viscosityUpperBound);

    for (const auto& [heading, field] : {std::pair{"Store Turbulent Viscosity", &turbulentViscosity},
                                         {"Store Turbulence Generation", &turbulenceGeneration},
                                         {"Store YPlus", &yPlus}})
        if (bool on = isStored(*field); onOff(r, heading, on) && r.reading())
            setStored(*field, on);

    if (comesNext(r, "  Wall Function"))
        r.indented(2).scanned("Wall Function Type=", "Error reading wall function type\n", settings.wallFunction);
    yesOrNo(r, "Allow Object Wall Function", settings.allowObjectWallFunction);
    yesOrNo(r, "Has Generation By Buoyancy", settings.generationByBuoyancy);
    if (r.reading() ? comesNext(r, "    C3EP") : settings.generationByBuoyancy)
        r.scanned("C3EP=", "Error reading C3EP constant\n", settings.c3);

    if (r.reading() && comesNext(r, "    Damping Function="))
        r.scanned("Damping Function=", "Error reading Damping Function\n", settings.dampingFunction.emplace());
    else if (r.writing() && settings.dampingFunction)
        r.keyed("Damping Function=", {}, *settings.dampingFunction);
}

void KETurbulence::readSettings(std::istream& in)
{
    Turbulence::readSettings(in);
    describeSettings(Record(in, Record::newestVersion));
}

void KETurbulence::writeSettings(std::ostream& out) const
{
    Turbulence::writeSettings(out);
    const_cast<KETurbulence*>(this)->describeSettings(Record(out)); // a writing pass changes nothing
}

} // namespace Ventrix
