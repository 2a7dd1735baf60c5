// Models with flow networks, solved by Nestrel.

#include "HPCServices/SettingsFile.h"
#include "Support/NestrelRun.h"
#include "Support/Verify.h"

#include <gmock/gmock.h>

#include <cmath>
#include <numbers>

namespace {

using namespace Support;
using testing::HasSubstr;

constexpr double waterHeatCapacity = 998.2 * 4182; // J/(m³ K)
constexpr double airDensity = 1.19;

struct FlowNetworkModel : testing::Test {
    FlowNetworkModel() { setenv("OMPI_MCA_mpi_yield_when_idle", "1", 1); }
};

std::string withNetwork(std::string model, const std::string& attributes, const std::string& contents)
{
    return model.insert(model.rfind("</Room_Project>"),
                        "<Flow_Network Name='Net' " + attributes + ">" + contents + "</Flow_Network>");
}

/// A model without a room, whose settings file asks for the networks alone.
struct NetworkOnly {
    NestrelRun run;

    NetworkOnly(const std::string& control, const std::string& contents)
        : run(withNetwork("<Room_Project><Solution_Control " + control + "/></Room_Project>", "", contents))
    {
        HPCServices::SettingsFile{.modelName = "model",
                                  .versionLabel = "Baseline",
                                  .versionFolder = "Baseline",
                                  .solutionType = Ventrix::SolutionType::FlowNetwork}
            .write(run.folder / "model.settings");
    }
};

class LinkedNetwork : public FlowNetworkModel, public testing::WithParamInterface<int> {};

TEST_P(LinkedNetwork, ChilledWaterCarriesTheLoadOfTheHall)
{
    NestrelRun hall(exampleText("chilled-water.xml"));
    hall.solve({"-np", std::to_string(GetParam())});

    const std::string ranks = "_np" + std::to_string(GetParam());
    const double rise = hall.result("Return", "Node Temperature") - hall.result("Supply", "Node Temperature");
    verifyRelative("chilled_water_load" + ranks, waterHeatCapacity * hall.result("Pump", "Volume Flow") * rise, 20e3,
                   0.01);
    verify("chilled_water_supply_air" + ranks, hall.result("Unit", "Mean Temperature Out"), 18, 0.1);
    EXPECT_NEAR(hall.result("Chiller", "Heat Removed"), 20e3, 200);
    EXPECT_NEAR(hall.result("Coil", "Heat Removed"), hall.result("Unit", "Heat Removed"), 200);
    const std::string log = readFile(hall.store.get1d3dLogFileName());
    EXPECT_THAT(log, HasSubstr("    Network ACU: Unit to Region: Unit; set coolant temperature to 10\n"));
    // The networks take the flows that the boundaries give the model before its first iteration.
    EXPECT_THAT(log, testing::StartsWith("Initialising Flow Networks\n"));
    EXPECT_THAT(log, HasSubstr("Init: Update Flow Networks after setting region mass fluxes\n"));

    // The flow field has nothing left to do, but the network is built anew.
    hall.solve({"-np", std::to_string(GetParam())});
    EXPECT_NEAR(hall.result("Chiller", "Heat Removed"), 20e3, 200);
}

INSTANTIATE_TEST_SUITE_P(Ranks, LinkedNetwork, testing::Values(1, 2));

const std::string duct = "Width='2' Height='0.5' Depth='0.5'";
const std::string ductControl = "Maximum_Cell_Size='0.125' Refinement_Levels='0' Gravity='No' ";
const std::string heater =
    "<Heat_Source X_Location='0.5' Width='0.25' Height='0.5' Depth='0.5' Heat_Dissipated='1000'/>";
const std::string ductedInlet = "<Vent Name='Inlet' Height='0.5' Depth='0.5' Network_Node='supply'/>";

TEST_F(FlowNetworkModel, AFanInADuctWorksAgainstTheRoomsOutlet)
{
    // 100 (1 - 2 Q) = (1 + 50) rho (Q / 0.25)² / 2: the jet and the outlet. The walls add under 1 % to the loss.
    NestrelRun room(withNetwork(
        roomModel(ductControl, duct,
                  ductedInlet + heater +
                      "<Vent Name='Outlet' X_Location='2' Height='0.5' Depth='0.5' Loss_Coefficient='50'/>"),
        "Fluid='Air'",
        "<Network_Node id='outside' Pressure='0' Temperature='15'/><Network_Node id='supply'/>"
        "<Pump Name='Fan' From='outside' To='supply' Pump_Curve='0,100; 0.5,0'/>"));
    room.solve();

    const double a = 51 * airDensity / (2 * 0.25 * 0.25), flow = (std::sqrt(200 * 200 + 400 * a) - 200) / (2 * a);
    verifyRelative("ducted_fan_flow", room.result("Fan", "Volume Flow"), flow, 0.01);
    EXPECT_NEAR(room.result("Inlet", "Volume Flow"), flow, 0.01 * flow);
    verifyRelative("ducted_fan_rise", room.result("Outlet", "Air Temperature") - 15, 1000 / (airDensity * 1005 * flow),
                   0.01);
}

TEST_F(FlowNetworkModel, AClosedRoomGivesItsHeatToTheDuctsThatServeIt)
{
    for (const char* ranks : {"1", "2"}) {
        NestrelRun room(withNetwork(
            roomModel(ductControl, duct,
                      ductedInlet + heater +
                          "<Vent Name='Outlet' X_Location='2' Height='0.5' Depth='0.5' Network_Node='extract'/>"),
            "Fluid='Air'",
            "<Network_Node id='extract'/><Network_Node id='supply'/>"
            "<Network_Node id='cooler' Name='Cooler' Temperature='16'/>"
            "<Pipe From='extract' To='cooler' Length='10' Diameter='0.3'/>"
            "<Pump From='cooler' To='supply' Flow_Rate='0.25'/>"));
        room.solve({"-np", ranks});
        verifyRelative(std::string("ducted_room_heat_np") + ranks, room.result("Cooler", "Heat Removed"), 1000, 0.01);
        EXPECT_NEAR(room.result("Outlet", "Volume Flow"), -0.25, 0.001);
    }
}

TEST_P(LinkedNetwork, AValveFollowsASensorAndAContinuedRunKeepsTime)
{
    // The heater's schedule takes the air from 20 to 23.3 C after 10 s, which opens the valve from a half to full.
    const std::string contents =
        "<Vent Height='0.5' Depth='0.5' Flow_Rate='0.25'/><Vent X_Location='2' Height='0.5' Depth='0.5'/>"
        "<Heat_Source X_Location='0.5' Width='0.25' Height='0.5' Depth='0.5' Power_Schedule='0,0; 10,0; 10,1000'/>"
        "<Sensor id='probe' X_Location='1.5' Y_Location='0.25' Z_Location='0.25'/>";
    NestrelRun room(withNetwork(
        roomModel(ductControl + "Time_Varying='Yes' End_Time='10' Time_Step='5'", duct, contents), "Density='1000'",
        "<Network_Node id='a' Name='A' Pressure='1 bar' Temperature_Schedule='0,10; 100,110'/>"
        "<Network_Node id='b' Pressure='0'/>"
        "<Valve Name='Valve' From='a' To='b' Kv='3.6' Control_Sensor='probe' Control_Curve='21,50; 22,100'/>"));
    const NestrelRun::Options ranks{"-np", std::to_string(GetParam())};
    room.solve(ranks);
    EXPECT_NEAR(room.result("Valve", "Volume Flow"), 0.0005, 1e-7);
    room.control().setValue("End Time", "20");
    room.save();
    room.solve(ranks);
    EXPECT_THAT(GetParam() > 1 ? readFile(room.store.getParallelLogFileName()) : room.output,
                testing::AllOf(HasSubstr("Time Step=  3\n"), testing::Not(HasSubstr("Time Step=  1\n"))));
    for (const auto [time, flow] : room.resultOf("Valve", "Volume Flow Curve").curveVal())
        EXPECT_NEAR(flow, time <= 10 ? 0.0005 : 0.001, 1e-7) << time;
    const EntityModel::Curve temperatures = room.resultOf("A", "Node Temperature Curve").curveVal();
    ASSERT_EQ(temperatures.size(), 5u);
    for (const auto [time, temperature] : temperatures)
        EXPECT_NEAR(temperature, 10 + time, 1e-9);
}

const std::string twoEnds =
    "<Network_Node id='a' Name='In' Pressure='10' Temperature='20'/><Network_Node id='b' Name='Out' Pressure='0'/>";

TEST_F(FlowNetworkModel, ANetworkIsSolvedAlone)
{
    NetworkOnly model("", twoEnds + "<Pipe Name='Pipe' From='a' To='b' Length='2' Diameter='0.01' Heat_Gain='10'/>");
    model.run.solve();
    const double flow = std::numbers::pi * 1e-8 * 10 / (128 * 1.002e-3 * 2);
    verifyRelative("network_only_poiseuille", model.run.result("Pipe", "Volume Flow"), flow, 1e-6);
    EXPECT_NEAR(model.run.result("Out", "Node Temperature"), 20 + 10 / (waterHeatCapacity * flow), 1e-4);
    EXPECT_THAT(model.run.output, HasSubstr("Solved 1 of 1 unlinked networks"));

    NetworkOnly closing("Time_Varying='Yes' End_Time='4' Time_Step='1'",
                        twoEnds + "<Valve Name='Valve' From='a' To='b' Kv='10' Opening_Schedule='0,100; 5,0'/>");
    closing.run.solve();
    const EntityModel::Curve flows = closing.run.resultOf("Valve", "Volume Flow Curve").curveVal();
    ASSERT_EQ(flows.size(), 5u);
    EXPECT_NEAR(flows[4].y / flows[0].y, 0.2, 1e-5);
}

TEST_F(FlowNetworkModel, TheVerificationIteratesANetworkToItsToleranceAndNamesNoneThatConverges)
{
    // A valve's loss grows with the square of its flow: one iteration from no flow does not find it, the check's
    // iterations do, and neither the check nor the solve names the network.
    NetworkOnly model("", twoEnds + "<Valve Name='Valve' From='a' To='b' Kv='10'/>");
    model.run.solve();
    EXPECT_THAT(model.run.output, HasSubstr("Verified 1 of 1 unlinked flownetworks\n"));
    EXPECT_THAT(model.run.output, HasSubstr("Solved 1 of 1 unlinked networks\n"));
    EXPECT_THAT(model.run.output, testing::Not(HasSubstr("converged:")));

    // Nor two such networks
    const auto valveNetwork = [](const std::string& name) {
        return "<Flow_Network Name='" + name + "'><Network_Node id='" + name + "a' Pressure='10'/><Network_Node id='" +
               name + "b' Pressure='0'/><Valve Name='" + name + " valve' From='" + name + "a' To='" + name +
               "b' Kv='10'/></Flow_Network>";
    };
    NetworkOnly two("", "");
    writeFile(two.run.modelFile,
              "<Room_Project><Solution_Control/>" + valveNetwork("Hot") + valveNetwork("Cold") + "</Room_Project>");
    two.run.solve();
    EXPECT_THAT(two.run.output, HasSubstr("Verified 2 of 2 unlinked flownetworks\n"));
    EXPECT_THAT(two.run.output, HasSubstr("Solved 2 of 2 unlinked networks\n"));
}

/// A pump that fixes its flow through one pipe gives the pipe's Darcy-Weisbach drop, in turbulent water (Colebrook's
/// friction factor) and in a laminar oil (64 / Re), and neither network is said to be unconverged, by the check or by
/// the solve. The oil's first iteration solves it, its loss being linear in the flow; the water's takes the loss of a
/// pipe without flow, and its later iterations find the friction of the flow, in the check as in the solve, alone or
/// beside the oil, and through `-verifyModel`.
TEST_F(FlowNetworkModel, ExactNetworksPassTheVerificationAsConverged)
{
    const auto network = [](const std::string& name, const std::string& fluid) {
        return "<Flow_Network Name='" + name + "' " + fluid + "><Network_Node id='" + name +
               "a' Pressure='0'/><Network_Node id='" + name + "b'/><Network_Node id='" + name +
               "c' Pressure='0'/><Pump Name='" + name + " pump' From='" + name + "a' To='" + name +
               "b' Flow_Rate='0.002'/><Pipe Name='" + name + " pipe' From='" + name + "b' To='" + name +
               "c' Length='50' Diameter='0.04'/></Flow_Network>";
    };
    NetworkOnly model("", "");
    writeFile(model.run.modelFile, "<Room_Project><Solution_Control/>" + network("Water", "") +
                                       network("Oil", "Viscosity='0.1'") + "</Room_Project>");
    model.run.solve();
    EXPECT_THAT(model.run.output, HasSubstr("Verified 2 of 2 unlinked flownetworks\n"));
    EXPECT_THAT(model.run.output, HasSubstr("Solved 2 of 2 unlinked networks\n"));

    for (const auto& [name, fluid] : {std::pair("Water", ""), std::pair("Oil", "Viscosity='0.1'")}) {
        NetworkOnly alone("", "");
        writeFile(alone.run.modelFile,
                  "<Room_Project><Solution_Control/>" + network(name, fluid) + "</Room_Project>");
        ASSERT_EQ(alone.run.run({"-verifyModel"}), 0) << alone.run.output;
        EXPECT_THAT(alone.run.output, HasSubstr("Verified 1 of 1 unlinked flownetworks\n")) << name;
        EXPECT_THAT(alone.run.output, testing::Not(HasSubstr("converged:"))) << name;
    }

    const double density = 998.2, diameter = 0.04, length = 50, area = std::numbers::pi * diameter * diameter / 4;
    const double speed = 0.002 / area, dynamicPressure = density * speed * speed / 2;
    const auto drop = [&](double viscosity) {
        const double reynolds = density * speed * diameter / viscosity;
        double friction = 64 / reynolds;
        if (reynolds > 4000) {
            friction = 0.02;
            for (int i = 0; i < 50; ++i) {
                const double root = -2 * std::log10(4.5e-5 / (3.7 * diameter) + 2.51 / (reynolds * std::sqrt(friction)));
                friction = 1 / (root * root);
            }
        }
        return friction * length / diameter * dynamicPressure;
    };
    verifyRelative("network_only_colebrook", model.run.result("Water pipe", "Pressure Drop"), drop(1.002e-3), 1e-5);
    verifyRelative("network_only_laminar", model.run.result("Oil pipe", "Pressure Drop"), drop(0.1), 1e-5);
}

TEST_F(FlowNetworkModel, AFittingAddsItsLossToTheFrictionOfItsPipes)
{
    // 2 m/s in the narrow pipe. A sudden expansion to four times its area loses (3/4)² of that dynamic pressure, and
    // the slower flow wins back 1.05 (1 - 1/16) of it.
    const double dynamicPressure = 998.2 * 2 * 2 / 2;
    const auto pumpRise = [](const std::string& fitting) {
        NetworkOnly model(
            "", "<Network_Node id='a' Pressure='0'/><Network_Node id='b'/><Network_Node id='c' Fitting='" + fitting +
                    "'/><Network_Node id='d' Pressure='0'/>"
                    "<Pump Name='Pump' From='a' To='b' Flow_Rate='0.004'/>"
                    "<Pipe Name='Narrow' From='b' To='c' Length='20' Diameter='0.05' Flow_Area='0.002'/>"
                    "<Pipe Name='Wide' From='c' To='d' Length='20' Diameter='0.1' Flow_Area='0.008'/>");
        model.run.solve();
        const double rise = -model.run.result("Pump", "Pressure Drop");
        EXPECT_NEAR(model.run.result("Narrow", "Pressure Drop") + model.run.result("Wide", "Pressure Drop"), rise, 0.1);
        return rise;
    };
    verifyRelative("network_sudden_expansion", pumpRise("Join") - pumpRise("None"),
                   (0.75 * 0.75 - 1.05 * 15 / 16) * dynamicPressure, 1e-3);
}

TEST_F(FlowNetworkModel, AFaultyNetworkFailsAndNamesThePlace)
{
    const std::string nodes = "<Network_Node id='a' Name='A'/><Network_Node id='b' Name='B'/>";
    const std::string pump = "<Pump From='a' To='b' Flow_Rate='0.001'/>";
    const std::pair<std::string, std::string> cases[] = {
        {nodes + pump + "<Valve From='b' To='a' Kv='1'/>", "under-constrained"},
        {"<Network_Node id='a' Name='A' Pressure='0'/><Network_Node id='b'/><Network_Node id='c'/>"
         "<Valve From='a' To='b' Kv='1'/><Pump From='b' To='c' Flow_Rate='1'/><Valve From='c' To='a' Kv='1'/>"
         "<Network_Node id='d' Pressure='0'/><Pump From='d' To='b' Flow_Rate='1'/>",
         "Node 'A' is over-constrained"},
        {twoEnds + "<Pipe Name='Stub' From='a' To='b' Length='1'/>", "Stub"},
        {twoEnds + "<Valve Name='Loop' From='a' To='a' Kv='1'/>", "it joins a node to itself"},
    };
    for (const auto& [contents, message] : cases) {
        NetworkOnly model("", contents);
        EXPECT_NE(model.run.run(), 0) << contents;
        EXPECT_THAT(model.run.output, HasSubstr(message));
        EXPECT_NE(model.run.status(), "Converged");
    }
}

TEST_F(FlowNetworkModel, ANetworkThatFailsBesideAFlowFieldIsNoSuccess)
{
    // Its flows are sound, so it passes the verification; its heat has no temperature to start from.
    NestrelRun room(withNetwork(exampleText("heated-duct.xml"), "",
                                "<Network_Node id='a' Name='A' Pressure='10'/><Network_Node id='b' Pressure='0'/>"
                                "<Pipe From='a' To='b' Length='2' Diameter='0.01' Heat_Gain='10'/>"));
    EXPECT_NE(room.run(), 0);
    EXPECT_THAT(room.output, HasSubstr("Node 'A' is without convection"));
    EXPECT_EQ(room.status(), "Not Converged");
    EXPECT_NEAR(room.result("Outlet", "Air Temperature"), 21.34, 0.05);
}

} // namespace
