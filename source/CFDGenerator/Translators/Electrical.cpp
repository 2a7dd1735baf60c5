// Terminals and contacts, and the Joule heat of the solids between them.

#include "CFDGenerator/CaseAssembly.h"
#include "CFDGenerator/ElectricalObjects.h"
#include "CFDGenerator/Placement.h"
#include "CFDGenerator/ResultWriter.h"
#include "CFDGenerator/Translators/Families.h"
#include "Ventrix/Project/FeatureSettings.h"
#include "Ventrix/Project/Project.h"

namespace CFDGenerator {

namespace {

using Ventrix::Monitor;

std::optional<Schedule> voltageOf(const Entity& terminal)
{
    return readSchedule(terminal, TypeRef("Voltage"), TypeRef("Voltage Schedule"));
}

std::optional<Schedule> currentOf(const Entity& terminal)
{
    return readSchedule(terminal, TypeRef("Current"), TypeRef("Current Schedule"));
}

void planTerminal(const Part& part, CasePlan& plan)
{
    require(voltageOf(part.getEntity()).has_value() != currentOf(part.getEntity()).has_value(),
            "it needs either a Voltage or a Current.");
    plan.grid.addEdges(sheetOf(part).bounds);
}

void buildTerminal(const Part& part, CaseAssembly& assembly)
{
    const auto voltage = voltageOf(part.getEntity());
    const Schedule given = voltage ? *voltage : *currentOf(part.getEntity());
    Ventrix::Region& terminal = addTerminal(assembly, CaseAssembly::labelOf(part), sheetOf(part),
                                            voltage ? TerminalKind::Potential : TerminalKind::Current, given.value);
    // Its curve gives the value itself, and no factor of it.
    terminal.attribute<Ventrix::ElectricalAttribute>()->transientCurve =
        assembly.addSchedule(terminal.name, {1, given.curve});
}

void planContact(const Part& part, CasePlan& plan)
{
    require(part.getEntity().optionalNumber("Electrical Resistance").has_value(), "it needs an Electrical Resistance.");
    plan.grid.addEdges(sheetOf(part).bounds);
}

void buildContact(const Part& part, CaseAssembly& assembly)
{
    addElectricalContact(assembly, CaseAssembly::labelOf(part), sheetOf(part),
                         part.getEntity().number("Electrical Resistance"));
}

/// An item of the monitor of the part's faces, or of its volume.
std::optional<double> resultOf(const Part& part, const ResultWriter& results, Monitor::Item item)
{
    const Ventrix::Region* object = results.regionOf(part);
    if (!object || object->GetNumberOfMembers() == 0 || !results.project.features().jouleHeating.enabled)
        return std::nullopt;
    return monitored(*object->GetMember(0), item);
}

void reportTerminal(const Part& part, ResultWriter& results)
{
    results.set(part, TypeRef("Terminal Current"), resultOf(part, results, Monitor::TerminalCurrent));
    results.set(part, TypeRef("Terminal Voltage"), resultOf(part, results, Monitor::TerminalPotential));
}

void reportJouleHeat(const Part& part, ResultWriter& results)
{
    results.set(part, TypeRef("Joule Heat"), resultOf(part, results, Monitor::JouleHeat));
}

void reportContact(const Part& part, ResultWriter& results)
{
    reportJouleHeat(part, results);
    if (results.solvesHeat())
        results.set(part, Max_Temperature_t, resultOf(part, results, Monitor::MaxSurfaceTemperature));
}

} // namespace

Translators electricalTranslators()
{
    return {
        {.type = TypeRef("Electrical Boundary"),
         .plan = planTerminal,
         .build = buildTerminal,
         .report = reportTerminal},
        {.type = TypeRef("Electrical Contact"), .plan = planContact, .build = buildContact, .report = reportContact},
        {.type = Solid_Obstruction_t, .report = reportJouleHeat},
        {.type = PCB_t, .report = reportJouleHeat},
        {.type = Component_t, .report = reportJouleHeat},
    };
}

} // namespace CFDGenerator
