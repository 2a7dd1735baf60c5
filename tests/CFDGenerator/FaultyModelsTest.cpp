#include "Support/GeneratedModel.h"

#include <fmt/format.h>
#include <gmock/gmock.h>

#include <filesystem>

using namespace Support;
using testing::HasSubstr;

namespace {

const std::string size = "Width='6' Height='3' Depth='4.8'";
const std::string coldWall = "<Wall Side='Left' Temperature='18'/>";
const std::string opening = "<Vent X_Location='6' Height='0.6' Depth='0.6'/>";

std::string room(const std::string& contents, const std::string& control = "")
{
    std::string xml = roomModel("Maximum_Cell_Size='0.6' " + control, size, contents);
    return xml.insert(xml.find("<Room "), "<Material id='half' Name='Half' Conductivity='1'/>");
}

/// An object named "Culprit" in the open, with those further values.
std::string culprit(const std::string& type, const std::string& values, const std::string& contents = "")
{
    return "<" + type + " Name='Culprit' X_Location='2.4' Z_Location='1.8' " + values + ">" + contents + "</" + type +
           ">";
}

std::string inSlot(int slot, const std::string& values = "")
{
    return "<Slot Slot_Number='" + std::to_string(slot) + "'><IT_Equipment " + values + "/></Slot>";
}

std::string rack(const std::string& contents)
{
    return "<Cabinet X_Location='2.4' Z_Location='1.8'>" + contents + "</Cabinet>";
}

} // namespace

TEST(FaultyModels, AreRefusedByNameAndLeaveNoStore)
{
    const std::string cube = "Width='0.6' Height='0.6' Depth='0.6' ", floor = "<Raised_Floor/>";
    const std::string unit = "Flow_Rate='1' Supply_Temperature='18' ";
    const std::string heater = "<Heat_Source " + cube + "Heat_Dissipated='9 kW'/>";
    const struct {
        std::string model, reason, object = "Culprit";
    } cases[] = {
        // Places
        {room(rack("") + culprit("Cabinet", "")), "overlaps"},
        {room(rack(inSlot(3, "Height='2 U'") + inSlot(4, "Name='Culprit'"))), "overlaps"},
        {room(floor + "<Floor_Grille X_Location='2.1' Z_Location='1.8'/>" + culprit("Floor_Grille", "")), "overlaps"},
        {room("<Cabinet Name='Culprit' X_Location='7'/>"), "lies outside"},
        {room("<Sensor Name='Culprit' Y_Location='4'/>"), "lies outside"},
        {room(rack(inSlot(43, "Name='Culprit'"))), "does not fit"},
        {room(rack(inSlot(1, "Name='Culprit' Depth='1.5'"))), "does not fit"},
        {room(coldWall + "<Cabinet Name='Culprit' Black_Box_Cabinet_Power='1 kW'/>"), "against a wall"},
        {room(coldWall + culprit("Cabinet", "Angle='30' Black_Box_Cabinet_Power='1 kW'")), "steps of 90"},
        {room(culprit("Floor_Grille", "")), "no Raised Floor"},
        {room(culprit("Air_Cooling_Unit", unit)), "no Raised Floor"},
        {room("<False_Ceiling Name='Culprit' Height='3.5'/>"), "below that of the room"},
        {room(culprit("Fan", "Width='0.6' Height='0.6' Direction='+X' Flow_Rate='1'")), "through its own plane"},
        // What only the grid shows
        {room(rack("") + "<Sensor Name='Culprit' X_Location='2.7' Y_Location='1' Z_Location='2.4'/>"),
         "inside a hollow"},
        {room(opening + culprit("Vent", "Width='0.6' Height='0.6' Flow_Rate='1'")), "use a Fan"},
        {room(rack("") + culprit("Vent", "Width='0.6' Height='0.6'")), "lies on a body"},
        {room(coldWall + rack("") + culprit("Heat_Source", cube + "Heat_Dissipated='1'")), "heat would be lost"},
        {room(culprit("Solid_Obstruction", "Shape='Polygon' Outline='0,0; 0.9,0.6; 0.9,0.601' Height='1'")),
         "gets no cell"},
        // Values
        {room(culprit("Solid_Obstruction", "Width='1' Height='1'")), "no shape"},
        {room(culprit("Vent", cube)), "it is a sheet"},
        {room(culprit("Heat_Source", cube)), "no Heat Dissipated"},
        {room(coldWall + culprit("Cabinet", "Black_Box_Cabinet_Power='1 kW' Flow_Rate='0'")), "no flow of air"},
        {room(coldWall + culprit("Cabinet", "Black_Box_Cabinet_Power='1 kW'", inSlot(1))),
         "no power or flow of its own"},
        {room(culprit("Cabinet", "Flow_Schedule='0,1; 5,-1'")), "Flow Rate cannot have"},
        {room(culprit("Cabinet", "Flow_Schedule='5,1; 0,2'")), "must not fall"},
        {room(floor + culprit("Air_Cooling_Unit", "Flow_Rate='1'")), "no Supply Temperature"},
        {room(floor + culprit("Air_Cooling_Unit", unit + "Set_Point='22'")), "go together"},
        {room(floor + culprit("Air_Cooling_Unit", unit + "Coolant_Temperature='10'")), "no Coolant Flow Rate"},
        {room(floor + culprit("Air_Cooling_Unit", unit + "Cooling_Capacity='30 kW' Coolant_Temperature='10' "
                                                         "Coolant_Flow_Rate='1 l/s' Rated_Return_Temperature='30'")),
         "no coil can reach"},
        {room(culprit("Fan", "Width='0.6' Height='0.6' Fan_Curve='0,50; 1,80'")), "falls as the flow rises"},
        {room("<Wall Name='Culprit' Temperature='20' Heat_Flux='5'/>"), "both a Temperature and a Heat Flux"},
        {room(culprit("Solid_Obstruction", cube + "Contact_Resistance='0.1'")), "no material"},
        {room(opening + "<Solid_Obstruction X_Location='2.4' Z_Location='1.8' Width='0.2' Height='0.2' Depth='0.2' "
                        "MaterialLink='half'><Heat_Source Name='Culprit' " +
              cube + "Heat_Dissipated='1'/></Solid_Obstruction>"),
         "it reaches out of Solid Obstruction"},
        {room(culprit("Solid_Obstruction", cube + "MaterialLink='half'"),
              "Time_Varying='Yes' End_Time='9' Time_Step='1'"),
         "\"Half\" has no Density"},
        {room("", "Time_Varying='Yes'"), "needs an End Time", "Control"},
        {roomModel("Maximum_Cell_Size='1 mm'", size, ""), "million cells", "Control"},
        {"<Room_Project Name='Culprit'><Solution_Control/></Room_Project>", "no Room"},
        // Balances
        {room(culprit("Cabinet", "Black_Box_Cabinet_Power='5 kW'")), "its heat has no way out"},
        {room(floor + heater + culprit("Air_Cooling_Unit", unit + "Cooling_Capacity='8 kW'")), "8000 W of the 9000 W"},
        {room("<Vent Name='Culprit' Height='0.6' Depth='0.6' Flow_Rate='1'/>"
              "<Vent X_Location='6' Height='0.6' Depth='0.6' Flow_Rate='-0.9'/>"),
         "do not balance"},
        {room("<Fan Name='Culprit' Width='0.6' Height='0.6' Fan_Curve='0,50; 1,0'/>"), "needs an opening"},
    };
    for (const auto& [xml, reason, object] : cases) {
        GeneratedModel model(xml);
        std::string faults = model.textOf(model.check());
        if (faults.empty())
            faults = model.textOf(model.generate());
        EXPECT_THAT(faults, testing::AllOf(HasSubstr(object), HasSubstr(reason))) << xml;
        EXPECT_FALSE(std::filesystem::exists(model.store.getStoreDirectoryName())) << xml;
    }
}

TEST(FaultyModels, WhatCanStillBeSolvedGetsAWarning)
{
    const struct {
        std::string contents, reason;
    } cases[] = {
        {"<Raised_Floor/><Floor_Grille X_Location='2.4' Z_Location='1.8'/>" + culprit("Cabinet", ""), "overlaps"},
        {culprit("Solid_Obstruction", "Width='1' Height='4' Depth='1'"), "is cut off"},
        {coldWall + culprit("Cabinet", "Cabinet_Power_Limit='500'", inSlot(1, "Name_Plate_Power='750'")),
         "above its limit"},
    };
    for (const auto& [contents, reason] : cases) {
        GeneratedModel model(room(contents));
        const auto findings = model.check();
        EXPECT_EQ(model.textOf(findings) + model.textOf(model.generate()), "");
        EXPECT_THAT(model.textOf(findings, EntityModel::Warning_t),
                    testing::AllOf(HasSubstr("Culprit"), HasSubstr(reason)));
    }
}

// A block of 100 W whose 0.024 m² would lie 420 K above still air, at 10 W/(m² K): more than the 293 K at which the
// weight of buoyant air at 20 °C vanishes. Air that moves, radiation, a wall of a temperature or a fifth of the power
// take the warning away.
TEST(FaultyModels, ABodyWhoseHeatOnlyStillAirTakesIsWarnedOfByName)
{
    const std::string hot = culprit("Solid_Obstruction", "Width='0.1' Height='0.01' Depth='0.1' "
                                                         "MaterialLink='half' Heat_Dissipated='100'");
    const struct {
        std::string model;
        bool warned;
    } cases[] = {
        {room(opening + hot), true},
        {room(opening + hot, "Radiation_Model='Full'"), false},
        {room(opening + hot + "<Fan X_Location='1' Height='0.6' Depth='0.6' Direction='+X' Flow_Rate='0.1'/>"), false},
        {room(opening + coldWall + hot), false},
        {room(opening + std::string(hot).replace(hot.find("'100'"), 5, "'20'")), false},
    };
    for (const auto& [xml, warned] : cases) {
        GeneratedModel model(xml);
        const auto findings = model.check();
        EXPECT_EQ(model.textOf(findings), "") << xml;
        const std::string warnings = model.textOf(findings, EntityModel::Warning_t);
        if (warned)
            EXPECT_THAT(warnings, testing::AllOf(HasSubstr("Culprit"), HasSubstr("only still air can take its 100 W"),
                                                 HasSubstr("some 420 K above the air")));
        else
            EXPECT_THAT(warnings, testing::Not(HasSubstr("still air"))) << xml;
    }
}

TEST(FaultyModels, WhatOnlyTheSolverFindsIsTracedToItsObjectToo)
{
    GeneratedModel noGrille(
        room("<Raised_Floor/>" + culprit("Air_Cooling_Unit", "Flow_Rate='1' Supply_Temperature='18'")));
    EXPECT_THROW(noGrille.solve(), std::runtime_error);
    EXPECT_THAT(readFile(noGrille.store.getLogFileName()), HasSubstr("\"Culprit\""));

    GeneratedModel blocked(
        room(coldWall + culprit("Cabinet", "Black_Box_Cabinet_Power='1 kW'") +
             "<Solid_Obstruction X_Location='2.4' Z_Location='1.2' Width='0.6' Height='2' Depth='0.6'/>"));
    EXPECT_THROW(blocked.solve(), std::runtime_error);
    Ventrix::Project project(blocked.store);
    project.Read();
    project.ReadProjectErrors();
    EXPECT_THAT(blocked.textOf(CFDGenerator::entityErrorsOf(project, *blocked.root)), HasSubstr("\"Culprit\""));
}

TEST(FaultyModels, HeatThatHollowBodiesCloseInIsRefusedAndAWayOutIsNot)
{
    const std::string block = "Width='0.6' Height='0.6' Depth='0.6' MaterialLink='half' Heat_Dissipated='50'";
    const auto shell = [](const std::string& values) {
        return "<Solid_Obstruction Name='Shell' X_Location='2.1' Z_Location='1.5' Width='1.2' Height='1.2' "
               "Depth='1.2' " +
               values + "/>";
    };
    // Across the room, between the heat and the cold wall
    const auto across = [](const std::string& width) {
        return "<Partition_Wall Name='Across' X_Location='1.5' Width='" + width + "' Height='3' Depth='4.8'/>";
    };
    const std::string heater = culprit("Heat_Source", "Width='0.6' Height='0.6' Depth='0.6' Heat_Dissipated='1 kW'");
    // Hollow cubes apart from the rest, each at places of its own: too many edges for the spaces' lattice to take all
    std::string clutter;
    for (unsigned i = 0, seed = 1; i < 300; ++i) {
        const auto next = [&seed](double low, double span) {
            seed = seed * 1103515245u + 12345u;
            return low + span * ((seed >> 8) % 100000) / 100000.0;
        };
        clutter += fmt::format("<Solid_Obstruction X_Location='{:.5f}' Y_Location='{:.5f}' Z_Location='{:.5f}' "
                               "Width='0.05' Height='0.05' Depth='0.05'/>",
                               next(3.6, 2.3), next(0, 2.9), next(0, 4.7));
    }
    const struct {
        std::string closed, open, reason;
    } cases[] = {
        // A heated solid in a hollow one, and in one of a material
        {room(coldWall + shell("") + culprit("Solid_Obstruction", block)),
         room(coldWall + shell("MaterialLink='half'") + culprit("Solid_Obstruction", block)),
         "the space that Solid Obstruction \"Shell\" closes in around it has no cooling unit, air supply, opening or "
         "wall with a temperature"},
        // A thick partition is hollow; a thin one conducts. Radiation crosses neither.
        {room(coldWall + across("0.2") + heater), room(coldWall + across("0") + heater), "Partition Wall \"Across\""},
        {room(coldWall + across("0.2") + heater, "Radiation_Model='Full'"),
         room(coldWall + across("0.2") + heater + "<Wall Side='Right' Temperature='18'/>", "Radiation_Model='Full'"),
         "Partition Wall \"Across\""},
        {room(coldWall + clutter + shell("") + culprit("Solid_Obstruction", block)),
         room(coldWall + clutter + shell("MaterialLink='half'") + culprit("Solid_Obstruction", block)),
         "Solid Obstruction \"Shell\" closes in around it"},
        // A heat source within a hollow body heats nothing that is solved.
        {room(coldWall + shell("") + heater), room(coldWall + shell("MaterialLink='half'") + heater),
         "it lies within Solid Obstruction \"Shell\", which is hollow"},
    };
    for (const auto& [closed, open, reason] : cases) {
        GeneratedModel refused(closed);
        EXPECT_THAT(refused.textOf(refused.check()),
                    testing::AllOf(HasSubstr("\"Culprit\": its heat has no way out: "), HasSubstr(reason)))
            << closed;
        GeneratedModel accepted(open);
        EXPECT_EQ(accepted.textOf(accepted.check()), "") << open;
    }
}
