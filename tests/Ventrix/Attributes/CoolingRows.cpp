#include "RoundTrip.h"
#include "Ventrix/Attributes/Heat/A2AHXHeat.h"
#include "Ventrix/Attributes/Heat/ACUCooling.h"
#include "Ventrix/Attributes/Heat/ChilledWater.h"
#include "Ventrix/Attributes/Heat/ChillerHeat.h"
#include "Ventrix/Attributes/Heat/CompactColdPlateHeat.h"
#include "Ventrix/Attributes/Heat/CoolingNetwork.h"
#include "Ventrix/Attributes/Heat/CoolingTowerHeat.h"
#include "Ventrix/Attributes/Heat/EquipmentHeat.h"
#include "Ventrix/Attributes/Heat/FanHeat.h"
#include "Ventrix/Attributes/Heat/GenericResistor.h"
#include "Ventrix/Attributes/Heat/HeatExchanger.h"
#include "Ventrix/Attributes/Heat/PumpHeat.h"

using namespace Ventrix;
using namespace Support;

namespace {

/// A line for each word of `keys`. "Key=3" gives that value; a bare key gets a number that no other line has.
std::string lines(int indent, const std::string& keys)
{
    static int number = 1;
    std::istringstream words(keys);
    std::string text;
    for (std::string word; words >> word;) {
        const std::size_t sign = word.find('=');
        text += std::string(indent, ' ') + word.substr(0, sign) + "= " +
                (sign == std::string::npos ? std::to_string(++number) : word.substr(sign + 1)) + '\n';
    }
    return text;
}

std::string top(const std::string& classWord)
{
    return "  " + classWord + "\n  Unit 1\n    RegionID= 7 8\n";
}

const std::string fanKeys =
    " FanPowerType=1 RatedFanPower FanPowerReferenceFlow FanPowerExponent FanPowerCurve FanRefDensity ";

const std::string acu =
    top("ACUCooling") +
    lines(4, "DataType=2 Value Controller ControllerResponse MinimumTemperature CoilTemperature NCoilDivisions=2") +
    " 11.5 12.25\n" +
    lines(4,
          "ReferenceCoolantTemperature MaximumCoolantFlow HeatCapacity CoolantDensity CoolantCp MaximumPowerOption=3 "
          "MaximumPowerCurve MaximumMechanicalPower FlowVariationOption=3 ReferenceFlow FlowVariationCurve "
          "NetCoolingSpecification=0" +
              fanKeys +
              "OffsetMultiplier TransientMultiplier ChilledWater IndirectAirCooling=Yes "
              "AirAirEffectiveness AirAirInternalReferenceFlow AirAirExternalReferenceFlow AirAirExternalMaximumFlow "
              "AirAirExternalTemperature AirAirExternalHumidity AirAirControllerThreshold AirAirExternalTemperatureCV "
              "AirAirExternalHumidityCV AirAirExternalHeatCoupling AdditionalExternalMiscellaneousHeatAddition "
              "HasDXHeatRejectionToExternal=Yes DXCOP" +
              fanKeys +
              "AdiabaticCooling=Yes AdiabaticWaterTemperature "
              "AdiabaticMaximumWaterFlow AdiabaticEvaporatorEfficiency AdiabaticControllerThreshold "
              "DLLCoolantInletTemperatureOffSet DLLCoolantFlowrateMutilplier DLLFanPowerMultiplier "
              "WetHeatExchangerStages "
              "LogicalInternalCircuit=Yes LogicalFlowRate LogicalHeatLoad LogicalSupplyTemperature "
              "LogicalReturnTemperature "
              "HeatToCoolant CoilAirOnTemperature MechanicalCooling IndirectAirToAirCooling DXHeatRejection "
              "TransientAdiabaticCurve TransientExternalFlowCurve");
const std::string acuState =
    "  Unit 1\n" + lines(2, "CurrentValue CoilTemperature NCoilDivisions=3") + " 1 2.5 3\n" +
    lines(2, "AirFlowRate AirInTemperature CoilAirOnTemperature AirOutTemperature IndirectCooling MechanicalCooling "
             "HeatToCoolant NetCooling ExternalAirFlowRate ExternalAirInTemperature ExternalCoilAirOnTemperature "
             "ExternalAirOutTemperature ExternalAirInHumidity ExternalCoilAirOnHumidity ExternalAirOutHumidity "
             "WaterEvaporated ExternalAirInWetBulb ExternalAirOutWetBulb ExternalFanpower RejectedDXHeat "
             "ExternalFanPercentage FanPower HeatDissipation LogicalFlowRate LogicalHeatLoad LogicalSupplyTemperature "
             "LogicalReturnTemperature");

const std::string exchangerTop = lines(4, "Status=Off AirHTCFlowOption=1 HeatExchangeCoefficient ReferenceAirSpeed "
                                          "ConductanceCurve CoolantTemperature ReferenceCoolantTemperature");
const std::string exchangerFlow =
    lines(
        4,
        "CoolantSpecificHeatCapacity CoolantFlowRate ReferenceCoolantFlowRate "
        "ExternalWetting=On MassTransferScaling CoolantFlowOption=1 Controller ControllerResponse TransientMultiplier "
        "ChilledWater TotalHeatCapacity CoolantTemperatures=2") +
    "      11\n      12.5\n";

const std::string nodeValues = "        number=  4\n        current value=  30\n        old value=  29\n"
                               "        capacitance=  2\n        auxiliary value=  0.5\n";
const std::string plantLines = "    History= Off\n" + lines(2, "ChillerCurve SystemMass SetPoint SystemTemperature");
const std::string links = "    External Links: 1\n      node 0\n        regions 2\n        1\n        3\n";
const std::string resistorNetwork =
    "  GenericResistor\n  Big chip\n    History= On\n    ControllerIndex= 2\n    Network\n      nodes:  2\n"
    "      node: Top of case\n" +
    nodeValues +
    "        source:  type= 2 variableValueIndex= 3 timeFactorIndex= 4 value= 25\n"
    "                sensorgroup: 2 1\n                  5 0.5\n"
    "          ambient source:  ambCoeff= 0.25 ambValue= 22\n          controllerIndex= 6\n"
    "      node: Board\n" +
    nodeValues +
    "        source:  type= 1 variableValueIndex= -1 timeFactorIndex= -1 value= 40\n"
    "          ambient source:  ambCoeff= 0 ambValue= 0\n          controllerIndex= -1\n"
    "      edges:  1\n      edge: 1 - 0\n        resistance=  1.5\n        variableFactorIndex= 7\n"
    "        controllerIndex= 8\n" +
    links;
const std::string networkTop = "  Loop\n" + lines(4, "FluidDensity FluidCp NumberOfNodes=2") +
                               "      15 0\n      6 3\n" + lines(4, "NumberOfConnections=1");

const RoundTripRow rows[] = {
    {"ACUCooling", make<ACUCooling>, acu, acuState},
    {"HeatExchanger", make<HeatExchanger>,
     "  Coil\n    RegionID= 7 8\n" + exchangerTop +
         lines(4, "CoolantTemperatureOut CoolingConfiguration=0 CoolantDensity") + exchangerFlow +
         lines(4, "CoolingNetwork")},
    {"NominalHeatExchanger", make<HeatExchanger>,
     "  Coil\n    RegionID= 7 8\n" +
         lines(4, "Status=On AirHTCFlowOption=0 HeatExchangeCoefficient ReferenceAirSpeed CoolantTemperature "
                  "ReferenceCoolantTemperature CoolantTemperatureOut CoolingConfiguration=1 NominalCoolingCapacity "
                  "ExternalWetting=Off MassTransferScaling CoolantFlowOption=0 TransientMultiplier ChilledWater "
                  "TotalHeatCapacity CoolantTemperatures=0 CoolingNetwork"),
     "  Coil\n" +
         lines(2, "CoolingPower CoolantMassFlow=0 CoolantInTemperature CoolantOutTemperature ExternalCondensation "
                  "CoilHeatAbsorptionRate CoolantTemperatures=1") +
         "      9.5\n"},
    block<HeatExchanger>("HeatExchanger15", 15,
                         "  Coil\n" + exchangerTop + lines(4, "CoolingConfiguration=0") + exchangerFlow +
                             "    RegionID= 7 8\n",
                         "  Coil\n    RegionID= 7 8\n" + exchangerTop +
                             lines(4, "CoolantTemperatureOut=0 CoolingConfiguration=0 CoolantDensity=0") +
                             exchangerFlow + lines(4, "CoolingNetwork=-1")),
    {"ChilledWater", make<ChilledWater>,
     "  Plant\n    History= On\n" + lines(2, "ChillerCurve SystemMass SetPoint SystemTemperature") +
         "  ACUs: 2\n    4\n    5\n  HXs: 1\n    6\n",
     lines(2, "SystemTemperature")},
    // A name is one word, and the list of exchangers came with version 3.
    block<ChilledWater>("ChilledWater2", 2, "  Main plant\n" + plantLines + "  ACUs: 1\n    4\n",
                        "  Main\n" + plantLines + "  ACUs: 1\n    4\n  HXs: 0\n"),
    {"ChillerHeat", make<ChillerHeat>,
     top("ChillerHeat") +
         lines(4,
               "Controller ControllerResponse HumidityCurve MaxCoolingTempCurve ReferenceHotWaterT WetBulbOutT "
               "MoistureRatioOut ReferenceColdWaterT COP ReferenceAirFlow FreeCoolEffectiveness MaximumMechanicalPower "
               "MaximumPowerOption=1 InputPower MaxInputPower ReferenceCoolantFlow AirOutTemp MechCoilTemp "
               "AdiabaticMaximumWaterFlow AdiabaticWaterTemperature ReferenceInflowTH EvaporationEfficiency "
               "WaterEvaporated EvaporationRate") +
         lines(2, "AirFlow") +
         lines(4, "CoolantCp CoolantRho CondenserNo COPTempCurve WetHeatExchangerStages Simplified=1 HeatDissipation "
                  "HeatDissipationOption=1 ReferenceConditionsAsInput=1 RefInletTemperature RefHumidityIn "
                  "RefOutletTemperature RefHumidityOut HeatDissipationCurve"),
     "  Unit 1\n" +
         lines(2, "AirFlow AirOutTemp MechCoilTemp ReturnCoolantT SupplyCoolantT WetBulbTemperatureOut CoolantFlow "
                  "CoolingCapacity CompressorPower MaxCompressorPower FreeCoolEffectiveness FreeCoolPower "
                  "WaterEvaporated EvaporationRate CoolantSpecificHeat CoolantDensity NoOfCondensers HeatDissipation")},
    {"ColdPlate", make<CompactColdPlateHeat>,
     top("CompactColdPlateHeat") +
         lines(4, "HeatDissipated CoolantFlowRate CoolantTemperature HXCoeffieientCurve HXCoefficient "
                  "EffectiveTemperature ColdPlateRegionIndex CoolantDensity CoolantSpecificHeat CoolantTemperatureOut"),
     "  Unit 1\n" +
         lines(2, "HeatDissipated CoolantFlowRate EffectiveTemperature EffectiveTemperature EffectiveTemperatureOut")},
    {"CoolingNetwork", make<CoolingNetwork>, networkTop + "      0 1 0.75\n"},
    {"AirToAir", make<A2AHXHeat>,
     top("A2AHXHeat") +
         lines(4, "Value EvapEfficiency MaximumWater WaterTemp HumidityCurve CoolantTempIn CoolantTempOut AirFlow "
                  "HumidityIn HumidityOut MoistureOut CoolantCp CoolantRho IsFixedWaterFlow=0 TotalWater"),
     "  Unit 1\n" +
         lines(4, "CoolantFlow AdiabaticCooling CoolantHumidityIn CoolantHumidityOut CoolantTempIn CoolantTempOut "
                  "MoistureOut CoolantCp CoolantRho TotalWater")},
    {"EquipmentHeat", make<EquipmentHeat>,
     "  EquipmentHeat\n  Server\n" +
         lines(4, "DataType=3 Value HeatCapacity Effectiveness EffectiveTemperature LiquidCoolingFraction "
                  "TransientMultiplier "
                  "DLLMultiplier CoolingNetwork LiquidTemperatureIn LiquidFlowRate LiquidDensity LiquidCp "
                  "LiquidCoolingParams=1,-2.5,3e-05,"),
     "  Server\n" + lines(2, "CurrentValue EffectiveTemperature TemperatureIn TemperatureOut LiquidHeatDissipation "
                             "LiquidTemperatureIn LiquidTemperatureOut LiquidFlowRate")},
    block<EquipmentHeat>(
        "EquipmentHeat22", 22,
        "  EquipmentHeat\n  Server\n" + lines(4, "Value=1 HeatCapacity=2 Effectiveness=3 EffectiveTemperature=4"),
        "  EquipmentHeat\n  Server\n" +
            lines(4, "DataType=0 Value=1 HeatCapacity=2 Effectiveness=3 EffectiveTemperature=4 LiquidCoolingFraction=0 "
                     "TransientMultiplier=-1 DLLMultiplier=-1 CoolingNetwork=-1 LiquidTemperatureIn=0 LiquidFlowRate=0 "
                     "LiquidDensity=1000 LiquidCp=4186 LiquidCoolingParams=")),
    {"FanHeat", make<FanHeat>, "  FanHeat\n  Fan\n" + lines(4, "DataType=1 Value" + fanKeys),
     "  Fan\n" + lines(2, "CurrentValue")},
    {"PumpHeat", make<PumpHeat>,
     "  PumpHeat\n  Pump\n" + lines(4, "DataType=5 Value ReferenceTemperature HeatRemoval")},
    {"CoolingTower", make<CoolingTowerHeat>,
     top("CoolingTowerHeat") + lines(4,
                                     "Controller ControllerResponse HumidityCV ReferenceHotWaterT ReferenceColdWaterT "
                                     "ReferenceWetBulbT ReferenceAirFlow ReferenceWaterFlow ReferenceDensity "
                                     "TowerExponent HotWaterT WaterFlow"),
     "  Unit 1\n" + lines(2, "HotWaterT ColdWaterT WaterFlow AirTemperatureIn AirTemperatureOut WetBulbTemperatureIn "
                             "WetBulbTemperatureOut AirFlow WaterEvaporated")},
    {"TwoResistor", make<TwoResistor>,
     "  TwoResistor\n" + lines(4, "JunctionRegionIndex CaseRegionIndex BoardRegionIndex"),
     "  TwoResistor\n" + lines(4, "CaseTemperature JunctionTemperature BoardTemperature")},
    {"HeatSink", make<CompactHeatSink>,
     "  CompactHeatSink\n" +
         lines(
             4,
             "HeatExchangeCoefficient SolidRegionIndex PorousRegionIndex DissipatedHeat HeatExchangeCoefficientCurve"),
     "  CompactHeatSink\n" + lines(2, "DissipatedHeat")},
    {"GenericResistor", make<GenericResistor>, resistorNetwork,
     "  GenericResistor\n    Node Values\n    51.5\n    40\n"},
    block<GenericResistor>(
        "GenericResistor2", 2,
        "  GenericResistor\n  Network\n  nodes: 1\n  vertex: A\n" + nodeValues +
            "  source: type= 2 value= 25\n  edges: 0\n" + links,
        "  GenericResistor\n  CompactThermalModel\n    History= Off\n    ControllerIndex= -1\n    Network\n      "
        "nodes:  1\n"
        "      node: node\n" +
            nodeValues +
            "        source:  type= 2 variableValueIndex= -1 timeFactorIndex= -1 value= 25\n                "
            "sensorgroup: 0 0\n"
            "          ambient source:  ambCoeff= 0 ambValue= 0\n          controllerIndex= -1\n      edges:  0\n" +
            links),
};

INSTANTIATE_TEST_SUITE_P(Cooling, RoundTrip, testing::ValuesIn(rows), testing::PrintToStringParamName());

std::string replaced(std::string text, const std::string& old, const std::string& with)
{
    return text.replace(text.find(old), old.size(), with);
}

TEST(CoolingRecords, OldCoolingUnitsAreRead)
{
    TestAttributeContext context;
    const auto& first = readAttribute<ACUCooling>(
        context.lists,
        "  Old\n" + lines(4, "DataType=1 Value Control Minimum=12 Deadband Option=0 Power=-5000 Transient Water=2"), 3);
    EXPECT_EQ(first.minimumTemperature, 12);
    EXPECT_EQ(first.maxPower, -5000);
    EXPECT_EQ(first.chilledWaterIndex, 2);

    const auto& later = readAttribute<ACUCooling>(
        context.lists,
        "  ACUCooling\n  Later\n" +
            lines(4, "DataType=2 Value Controller Response Minimum Coil Coolant=7 Flow=0.5 Capacity Option=0 Power "
                     "Variation=0 Fan=900 Offset Transient Water IndirectAirCooling=yes AdiabaticCooling=No") +
            "    RegionID= 7 8\n",
        18);
    EXPECT_EQ(later.regionId[1], 8);
    EXPECT_FALSE(later.netCoolingSpec) << "a fan with power heated the air";
    EXPECT_EQ(later.networkCoolantTemperature, 7);
    EXPECT_EQ(later.coolantFlow, 0.5);
}

TEST(CoolingRecords, CountsAndIndicesAreChecked)
{
    expectRefused<ACUCooling>(59, replaced(acu, "NCoilDivisions= 2", "NCoilDivisions= 2000000000"),
                              "Error reading ACU coil temperatures");
    expectRefused<CoolingNetwork>(1, networkTop + "      0 2 0.75\n", "Error reading CoolingNetwork connection data\n");
    expectRefused<GenericResistor>(10, replaced(resistorNetwork, "edge: 1 - 0", "edge: 2 - 0"),
                                   "Error reading node number!\n");
    expectRefused<GenericResistor>(10, replaced(resistorNetwork, "node 0", "node -1"),
                                   "Error reading external link node number!\n");
    expectRefused<GenericResistor>(10, replaced(resistorNetwork, " timeFactorIndex= 4", ""),
                                   "Error reading node source!\n");

    TestAttributeContext context;
    readAttribute<CoolingNetwork>(context.lists, networkTop + "      0 1 0.75\n", 1);
    EXPECT_EQ(errorOf([&] { context.lists.resolveReferences(); }), "Error reading CoolingNetwork node data\n");
}

TEST(CoolingRecords, EveryModelIsFoundByItsFirstLine)
{
    for (const RoundTripRow& row : rows) {
        const auto expected = row.make();
        std::istringstream in(row.settings);
        if (expected->typeCode == Heat::listType) {
            EXPECT_EQ(Heat::createForBlock(in, 59)->name, expected->name);
        } else if (expected->typeCode == CompactThermalModel::listType) {
            EXPECT_EQ(CompactThermalModel::createForBlock(in, 10)->name, expected->name);
        }
    }
}

} // namespace
