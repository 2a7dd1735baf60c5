#include "CFDGenerator/ProjectCollisionRules.h"

namespace CFDGenerator {

namespace {

/// The layers of a chip package lie inside one another.
void ignorePackageLayers(CollisionRules& rules, std::string_view type)
{
    rules.addConditionalIgnoredType(type, "Type", {"Encapsulant"});
    rules.addConditionalIgnoredType(type, "Other Type",
                                    {"Substrate Trace", "Heat Spreader", "Wire Bonds", "Underfill"});
}

CollisionRules electronicsRules()
{
    CollisionRules rules;
    rules.allowCollision("Test Chamber Side", {"Chassis Side"});
    rules.allowCollision("PCB", {"Board Connector", "Daughter Board Socket", "Card Bay", "Electrical Boundary",
                                 "PCB Pad", "PCB Conductor", "Heat Spreader", "Via"});
    rules.allowCollision("Substrate", {"Via", "Substrate Conductor", "Substrate Pad"});
    rules.allowCollision("Conductor Layer", {"Via"});
    for (const auto* trace : {"Trace Segment", "Trace Junction"})
        rules.allowCollision(trace, {"PCB", "Electrical Boundary", "PCB Pad", "PCB Conductor", "Substrate Conductor",
                                     "Substrate Pad", "Via"});
    rules.allowCollision("Drive", {"Drive Bay"});
    rules.allowCollision("Chassis", {"Chassis Bay"});
    rules.allowCollision("Cooling Duct Segment",
                         {"Chassis Side", "Pump", "Pumped Supply", "Pumped Return", "Cold Plate"});
    rules.allowCollision("Cable Socket", {"Cable Segment"});
    for (const auto* can : {"Shielding Can", "Shielding Can Top", "Shielding Can Side"})
        rules.allowCollision(can, {"Component", "PCB"});
    rules.allowCollision("Shielding Can Side", {"Shielding Can Side"});

    rules.allowChildCollision("Heatsink", {"Heatpipe", "Solid Obstruction"});
    rules.allowChildCollision("PCB", {"Conductor Layer"});
    rules.allowChildCollision("Substrate", {"Conductor Layer"});
    rules.allowChildCollision("Fan Tray", {"Fan"});

    rules.addIgnoredTypes({"Obstruction Hole", "Cutout Hole", "PCB Hole", "Substrate Hole", "Heatsink Cutout",
                           "CAD Face", "Group Obstruction", "Grid Control", "Resistor Network Node Hole",
                           "Result Volume", "Result Face", "Profile Plot", "Face"});
    rules.addConditionalIgnoredType("Vent Opening", "Specification", {"Open Hole"});
    rules.addConditionalIgnoredType("Test Chamber Side", "Side Type", {"Open"});
    ignorePackageLayers(rules, "Solid Obstruction");
    return rules;
}

} // namespace

// Each registration is one entry that a check looks up by its types, so the order in which they are made is not seen:
// the rules are written as what the cabinet editor shares with the equipment editor, then what each adds.
CollisionRules cabinetCollisionRules()
{
    CollisionRules rules = electronicsRules();
    rules.addIgnoredTypes({"PCB Conductor Hole", "Substrate Conductor Hole", "CAD Instance", "CAD Solid", "Port"});
    return rules;
}

CollisionRules equipmentCollisionRules()
{
    CollisionRules rules = electronicsRules();
    rules.allowCollision("Test Chamber Side", {"Vent"});
    rules.allowCollision("Conductor Layer", {"PCB Pad", "PCB Conductor", "Substrate Pad", "Substrate Conductor",
                                             "Chassis Side", "Test Chamber Side", "TIM"});
    rules.allowCollision("Resistor Network Node", {"TIM", "Cold Plate", "HTC Boundary"});
    rules.allowCollision("Cooling Duct Junction", {"Cooling Duct Segment", "Cold Plate"});
    rules.allowCollision("Gap Pad", {"Component", "Solid Obstruction", "Capacitor", "Resistor", "Inductor",
                                     "Shielding Can", "Chip Socket"});

    rules.allowChildCollision("Chassis Side", {"Pumped Supply", "Pumped Return"});
    rules.allowChildCollision("Cooling Duct Segment", {"Vent"});

    rules.addIgnoredTypes({"Result Plane", "Heat Source", "Terminal", "Terminal Group"});
    rules.addRecursivelyIgnoredTypes({"CAD Instance", "CAD Solid"});
    rules.addConditionalIgnoredType("Conductor Layer", "Modelling Level", {"Detailed"});
    ignorePackageLayers(rules, "Gap Pad");

    rules.criticalCollision("Vent", {"Vent"});
    return rules;
}

} // namespace CFDGenerator
