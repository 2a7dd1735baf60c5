#include "RoundTrip.h"
#include "Ventrix/Attributes/Flow/Blockage.h"
#include "Ventrix/Attributes/Flow/Blower.h"
#include "Ventrix/Attributes/Flow/DeviceResistance.h"
#include "Ventrix/Attributes/Flow/FaceResistance.h"
#include "Ventrix/Attributes/Flow/FanControl.h"
#include "Ventrix/Attributes/Flow/FixConcentration.h"
#include "Ventrix/Attributes/Flow/FixFlow.h"
#include "Ventrix/Attributes/Flow/FixPressure.h"
#include "Ventrix/Attributes/Flow/Friction.h"
#include "Ventrix/Attributes/Flow/VolumeResistance.h"

#include <cmath>

using namespace Ventrix;
using namespace Support;

namespace {

const std::string middle = "    TransientMultiplier= 1\n    SpatialMapping= 2\n    DLLMultiplier= 3\n"
                           "    MomentumConvectionModification= 1\n    FanControl= 4\n    UseVelocity= 0\n"
                           "    UseMassFlow= 1\n";
const std::string swirl = "    HavePreviousValue= 1\n    PreviousFlowRate= 0.75\n    dMdP= -0.5\n"
                          "    FixFlowPattern= 1\n      PatternType= 2\n      Direction: \n        Dx= 0\n"
                          "        Dy= 1\n        Dz= 2\n      Position: \n        Px= 3\n        Py= 4\n"
                          "        Pz= 5\n      SwirlAngle 30\n";
const std::string end = middle + swirl + "      AxialAngle 10\n    0  1  0\n";

std::string top(int option)
{
    return "  Supply\n    Option= " + std::to_string(option) + "\n    DmDpOption= 1\n    FlowRate= 2\n";
}

const std::string directions = "    0  1  0\n    0  0.6  0.8\n";
const std::string common = "    UseOpenArea= 1\n    OpenArea= 0.4\n    ViscousResistance= 2\n"
                           "    InertialResistance= 3\n    TurbulenceGenerationStatus= 0\n    SetFlowToLaminar= 1\n"
                           "    Controller= 4\n    ControllerResponse= 5\n    Straightening Direction= 1\n";
const std::string oldDefaults = "    UseOpenArea= 0\n    OpenArea= 0.4\n    ViscousResistance= 2\n"
                                "    InertialResistance= 3\n    TurbulenceGenerationStatus= 1\n"
                                "    SetFlowToLaminar= 0\n    Controller= -1\n    ControllerResponse= -1\n"
                                "    Straightening Direction= -1\n    CalculationMethod= 0\n";
const std::string noDirections = "    0  0  0\n    0  0  0\n    0  0  0\n";
const std::string device = "  Leak\n    ViscousResistance= 1\n    InertialResistance= 2\n"
                           "    OverrideSpecification= 3\n";

/// The three axes of a volume resistance, with the coefficient type of each if `types` has any.
std::string porous(std::string_view types)
{
    std::string text = "  Coil\n";
    for (std::size_t axis = 0; axis < 3; ++axis) {
        const std::string i = std::to_string(axis);
        text += "    Direction_" + i + "\n    " + i + "  0.5  1\n    1" + i + "\n    2" + i + "\n";
        if (!types.empty())
            text += std::string("    CoefficientType= ") + types[axis] + "\n";
    }
    return text;
}

const std::string roughness = "  Wall\n  RoughnessType= 1\n  RoughnessLength= 0.002\n  RoughnessConstant= 0.75\n";
const std::string fan = "    Type= 2\n    Controller= 1\n    ControllerResponse= 2\n    PowerType= 2\n"
                        "    RatedPower= 300\n    PowerRPMExponent= 3\n    RatedSpeed= 1500\n"
                        "    TransientMultiplier= 3\n";
const std::string fanEnd = "    DLLMultiplier= -1\n    DeltaPSensorCurve= -1\n";

const RoundTripRow rows[] = {
    {"FlowByCurve", make<FixFlow>, top(2) + "    CurveControl= 5\n    UseSensors= 0\n" + end,
     "  Supply\n  FlowRate= 1\n  FlowRatio= 0.5\n  DmDp= -2\n"},
    block<FixFlow>("FlowByCurveArray", 18, top(5) + "    CurveArrayControl= 5\n    UseSensors= 0\n" + end),
    block<FixFlow>("CoupledFlow", 18, top(3) + "    Coupling= 5\n" + end),
    block<FixFlow>("FlowByVelocity", 18,
                   top(4) + "    VelocityComponent= 1\n    VelocityComponent= 2\n    VelocityComponent= 3\n" + end),
    block<FixFlow>("ControlledFlow", 18, top(6) + "    Controller= 5\n    ControllerResponse= 6\n" + end),
    block<FixFlow>("Flow15", 15, top(0) + middle + "    Environment= 9\n" + swirl,
                   top(0) + middle + swirl + "      AxialAngle 0\n    0  0  0\n"),
    block<FixFlow>(
        "Flow6", 6, "  Fan\n O 2\n Q 3\n Curve 4\n T 5\n M 0\n Fan 6\n V 1\n Previous 1\n Q 2.5\n",
        "  Fan\n    Option= 2\n    DmDpOption= 0\n    FlowRate= 3\n    CurveControl= 4\n    UseSensors= 0\n"
        "    TransientMultiplier= 5\n    SpatialMapping= -1\n    DLLMultiplier= -1\n"
        "    MomentumConvectionModification= 0\n    FanControl= 6\n    UseVelocity= 1\n    UseMassFlow= 0\n"
        "    HavePreviousValue= 1\n    PreviousFlowRate= 2.5\n    dMdP= 0\n    FixFlowPattern= 0\n    0  0  0\n"),
    block<FaceResistance>(
        "FaceResistance", 8,
        "  Grille\n    Action= 3\n" + directions + "    1  2  3\n" + common +
            "    CalculationMethod= 6\n    HydraulicDiameter= 0.005\n    OpenAreaLow= 0.1\n    OpenAreaHigh= 0.9\n"
            "    FlowAngleLow= 0.2\n    FlowAngleHigh= 0.3\n    CoefficientScaling= 2\n    AddToBaseCoefficients= 1\n"),
    block<FaceResistance>(
        "FaceResistance7", 7, "  Screen\n    Action= 0\n" + common + "    CalculationMethod= 5\n  D= 0.5\n",
        "  Screen\n    Action= 0\n" + noDirections + common + "    CalculationMethod= 5\n    HydraulicDiameter= 0.5\n"),
    block<FaceResistance>("FaceResistance2", 2,
                          "  Louvre\n    Action= 2\n" + directions + "  A 0.4\n  V 2\n  I 3\n  T 1\n",
                          "  Louvre\n    Action= 2\n" + directions + "    0  0.6  0.8\n" + oldDefaults),
    block<FaceResistance>("FaceResistance1", 1, "  Plate\n    OpenArea= 0.4\n  V 2\n  I 3\n",
                          "  Plate\n    Action= 1\n" + noDirections + oldDefaults),
    block<VolumeResistance>("VolumeResistance", 3,
                            porous("012") + "    TurbulenceGenerationStatus= 0\n    SetFlowToLaminar= 1\n"),
    block<VolumeResistance>("VolumeResistance0", 0, porous(""),
                            porous("000") + "    TurbulenceGenerationStatus= 1\n    SetFlowToLaminar= 0\n"),
    block<DeviceResistance>("DeviceResistance", 5, device + "    IsNonReturn= 1\n    CurrentDP= -4\n"),
    block<DeviceResistance>("DeviceResistance4", 4,
                            device + "  Option 1\n  Curve 7\n    IsNonReturn= 2\n    CurrentDP= -4\n",
                            device + "    IsNonReturn= 0\n    CurrentDP= -4\n"),
    block<FixPressure>("FixPressure", 1, "  Vent\n  InflowType= 1\n"),
    block<FixPressure>("FixPressure0", 0, "  Vent\n", "  Vent\n  InflowType= 0\n"),
    block<Friction>("Friction", 2, roughness + "  WallFunctionType= 1\n"),
    block<Friction>("Friction1", 1, roughness, roughness + "  WallFunctionType= 0\n"),
    block<Blockage>("Blockage1", 1, "  Beam\n    0\n", "  Beam\n"),
    block<Blower>("Blower", 5,
                  "  Blower\n    Centre: 1 2 3\n    Normal: 0 0 1\n    Origin: 4 5 6\n    FlowRotationAxis: 0 1 0\n    "
                  "Area: 0.5\n"),
    block<FanControl>(
        "FanControl", 30,
        "  Fan\n    RegionID= 7 8\n    Type= 1\n    TemperatureCurve= 1\n    TemperatureControlType= 0\n"
        "    PowerType= 3\n    PowerCurve= 2\n    RatedSpeed= 1500\n    TransientMultiplier= 3\n    DLLMultiplier= 4\n"
        "    DeltaPSensorCurve= 5\n"),
    block<FanControl>("FanControl13", 13, "  Fan\n" + fan + "    RegionID= 7 8\n",
                      "  Fan\n    RegionID= 7 8\n" + fan + fanEnd),
    block<FixConcentration>(
        "Evaporation", 7,
        "  Pad\n    Option= 5\n    Type= 7\n    ConcentrationValue= 0.5\n    ConcentrationName= \n    DewPoint= 9\n"
        "    MassTransferCoefficient= 2\n    ReferenceFlowSpeed= 3\n    WaterSupplyRate= 4\n"
        "    WaterSupplyTemperature= 12\n    Controller= 5\n    ControllerResponse= 6\n"),
    {"Filter", make<FixConcentration>,
     "  Filter\n    Option= 4\n    Type= 8\n    ConcentrationValue= 0\n    ConcentrationName= Fine  dust\n"
     "    DewPoint= 0\n    FilterEfficiency= 0.9\n",
     "  Filter\n  FilteredMass= 2\n  EvaporatedMass= 3\n"},
    block<FixConcentration>(
        "CoupledConcentration0", 0, "  Duct\n  O 2\n  T 8\n  V 1\n  C 3\n",
        "  Duct\n    Option= 2\n    Type= 8\n    ConcentrationValue= 1\n    ConcentrationName= \n    DewPoint= 0\n"
        "    Coupling= 3\n"),
};

INSTANTIATE_TEST_SUITE_P(Flows, RoundTrip, testing::ValuesIn(rows), testing::PrintToStringParamName());

TEST(FlowRecords, AFixedFlowKeepsItsSensors)
{
    FixFlow sensed;
    sensed.option = FixFlowOption::CurveControl;
    sensed.sensorGroup = SensorGroup{SensorGroup::ValueType::Maximum, {{3, 0.5f}}};
    TestAttributeContext context;
    EXPECT_EQ(readAttribute<FixFlow>(context.lists, settingsText(sensed), 18).sensorGroup->members.at(0).weight, 0.5f);
    EXPECT_THROW(context.lists.resolveReferences(), std::runtime_error); // there is no such sensor
}

TEST(FlowRecords, BadBlocksAreRefused)
{
    expectRefused<FixFlow>(18, "  Supply\n    Option= 0\n",
                           "Error reading FixFlow dm/dp option\nEncountered  instead of \n");
    expectRefused<FaceResistance>(8, "  Grille\n    Action= 1\n    0  1\n",
                                  "Error reading face resistance direction!\n");
    expectRefused<FaceResistance>(5, "  Grille\n A 1\n V 0\n I 0\n T 0\n L 0\n C 0\n Some Direction= 1\n",
                                  "Error reading Straightening Direction!\n");
    expectRefused<VolumeResistance>(3, "  \n", "Error reading volume resistance object name!\n");
    expectRefused<Blower>(5, "  Blower\n    Center: 1 2 3\n",
                          "Error reading blower centre!\nUnable to match phrase: expected Centre: but found Center:\n");
    expectRefused<Friction>(2, "", "Error reading friction attribute name!\n");

    std::istringstream blower("  Blower\n"), unknown("  Bellows\n");
    EXPECT_EQ(FlowDevice::createForBlock(blower)->name, "Blower");
    EXPECT_THROW(FlowDevice::createForBlock(unknown), std::runtime_error);
}

TEST(FlowRecords, CoefficientsThatAreNoNumberAreNotWritten)
{
    FaceResistance face;
    face.inertialResistance = NAN;
    EXPECT_EQ(errorOf([&] { settingsText(face); }),
              "Wrong value for inertial resistance!\nPlease check your input data!\n");
    VolumeResistance volume;
    volume.axes[2].viscous = NAN;
    EXPECT_EQ(errorOf([&] { settingsText(volume); }),
              "Wrong value for viscous part of volume resistance!\nPlease check your input data!\n");
}

TEST(FlowRecords, AFanStoresItsPreviousPointAndItsOutletByRisingPressure)
{
    FanControl fan;
    fan.deratingType = FanControl::DeratingType::TemperatureCurve;
    FanControl restarted = fan;
    fan.fanSpeed = 900;
    fan.previousDeltaP = 40;
    fan.previousTotalDeltaP = 45;
    fan.previousFlowRate = 2;
    fan.operatingTemperature = 31;
    fan.outletPressures = {3, 1, 2};
    fan.outletFlows = {0.125f, 0.25f, 0.5f};
    EXPECT_EQ(stateText(fan), "  FanControl\n  FanSpeed= 900\n  DeltaP= 40\n  TotalDeltaP= 45\n  FlowRate= 2\n"
                              "  Outlet Pressure Distribution 3\n  1 0.25 0.25\n  2 0.5 0.75\n  3 0.125 0.875\n"
                              "    OperatingTemperature= 31\n");
    readExactly(stateText(fan), [&](std::istream& in) { restarted.readState(in, 30); });
    EXPECT_EQ(std::tuple(restarted.deltaP, restarted.totalDeltaP, restarted.flowRate, restarted.operatingTemperature),
              std::tuple(40, 45, 2, 31));
}

} // namespace
