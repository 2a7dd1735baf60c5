#include "RoundTrip.h"
#include "Ventrix/Attributes/Flow/IndexedFlowDevice.h"
#include "Ventrix/Attributes/Flow/Motion.h"
#include "Ventrix/Attributes/Flow/RoundDevices.h"
#include "Ventrix/Attributes/Flow/SectorDiffusers.h"
#include "Ventrix/Attributes/Flow/Spray.h"
#include "Ventrix/Attributes/Flow/WindProfile.h"

using namespace Ventrix;

namespace {

const std::string disc = "    Centre: 1 2 3\n    Normal: 0 0 1\n    Diameter= 0.5\n";
const std::string wideDisc = "    Centre: 1  2  3\n    Normal: 0  0  1\n";
const std::string angles = "    InnerSpreadAngle= 0.25\n    OuterSpreadAngle= 0.75\n";
const std::string fan =
    "  SwirlingFan\n" + wideDisc + "    Diameter= 0.5\n    HubDiameter= 0.125\n    SwirlNumber= 2\n";
const std::string wind = "  WindProfile\n  FlowArea= 4\n  ReferenceHeight= 10\n  RoughnessLength= 0.5\n";

const RoundTripRow rows[] = {
    block<CircularDiffuser>("CircularDiffuser", 5,
                            "  CircularDiffuser\n" + disc + "    HubDiameter= 0.125\n" + angles +
                                "    SwirlAngle= 1\n"),
    block<SquareDiffuser>("SquareDiffuser", 5,
                          "  SquareDiffuser\n" + wideDisc + "    LowCorner: 0  1  3\n    Size= 2\n    HubSize= 1\n" +
                              angles + "    FlowSectorStatus: 1 0 1 0\n"),
    block<RectangularDiffuser>(
        "RectangularDiffuser", 5,
        "  RectangularDiffuser\n    Normal: 0 0 1\n    Corner_0: 0 0 1\n    Corner_1: 2 0 1\n    Corner_2: 2 1 1\n"
        "    Corner_3: 0 1 1\n    ShortestHubSize= 0.5\n" +
            angles + "    FlowSectorStatus: 0 1 1 0\n"),
    block<RadialFan>("PlugFan0", 0, "  PlugFan\n" + disc + "    Height= 2\n    SwirlAngle= 1\n",
                     "  RadialFan\n" + disc + "    Height= 2\n    Unused= 0\n    SwirlAngle= 1\n    AxialAngle= 0\n"),
    block<SwirlingFan>("SwirlingFan", 5, fan + "    EfficiencyCurve= 3\n    Clockwise= 1\n"),
    block<SwirlingFan>("SwirlingFan2", 2, fan, fan + "    EfficiencyCurve= -1\n    Clockwise= 0\n"),
    block<WindProfile>("WindProfile1", 1, wind, wind + "  ProfileCurve= -1\n"),
    block<IndexedFlowDevice>("IndexedFlowDevice", 5,
                             "  IndexedFlowDevice\n  FlowArea= 2\n  NumberOfEntries= 2\n    2 0 1 0\n    7 1 0 0.5\n"),
    {"Spray", make<Spray>,
     "  Mist\n    MassFlow= 0.5\n    Speed= 2\n    Temperature= 9\n    Location\n    1\n    2\n    3\n    Direction\n  "
     "  0\n    -1\n    0\n"
     "    FlowRateOption= 1\n    Controller= 4\n    ControllerResponse= 5\n    DLLSprayFlowrateMultiplier= 6\n",
     "  Mist\n"},
    block<Motion>("Motion", 1,
                  "  Rotor\n    Rotational Speed= 2\n    Axis Position:\n    Axis Position Type= 1\n    Px= 1\n    Py= "
                  "2\n    Pz= 3\n"
                  "    Axis Direction:\n    Dx= 0\n    Dy= 1\n    Dz= 0\n    Translation Velocity:\n    Vx= 4\n    Vy= "
                  "5\n    Vz= 6\n"
                  "    Fix Flow Pattern= 1\n    Use Computational Geometry= 0\n    Use MRF= 1\n"),
    // Without a given axis position the point has no lines.
    block<Motion>("MotionAboutNoGivenPoint", 1,
                  "  Spinner\n    Rotational Speed= 3\n    Axis Position:\n    Axis Position Type= 0\n"
                  "    Axis Direction:\n    Dx= 0\n    Dy= 0\n    Dz= 1\n    Translation Velocity:\n    Vx= 0\n    Vy= "
                  "0\n    Vz= 0\n"
                  "    Fix Flow Pattern= 0\n    Use Computational Geometry= 1\n    Use MRF= 0\n"),
};

INSTANTIATE_TEST_SUITE_P(FlowDevices, RoundTrip, testing::ValuesIn(rows), testing::PrintToStringParamName());

// A fan whose hub fills its disc has no ring for the air to pass, and its swirl no finite value.
TEST(FlowDeviceRecords, ASwirlingFanNeedsARingAroundItsHub)
{
    for (const auto& [diameter, hub] : {std::pair("0.5", "0.5"), {"0.5", "0.75"}, {"0.5", "-0.125"}, {"0", "0"}})
        expectRefused<SwirlingFan>(2,
                                   "  SwirlingFan\n" + wideDisc + "    Diameter= " + diameter +
                                       "\n    HubDiameter= " + hub + "\n    SwirlNumber= 2\n",
                                   "Error reading hub diameter!\n");
}

} // namespace
