#include "RoundTrip.h"
#include "Ventrix/Attributes/Heat/Heat.h"
#include "Ventrix/Attributes/Heat/HeatTransfer.h"
#include "Ventrix/Attributes/Heat/Terminal.h"
#include "Ventrix/Attributes/Heat/ThermalResistance.h"

using namespace Ventrix;
using namespace Support;

namespace {

const std::string loadTop = "  GenericHeat\n  Chip\n    DataType= 0\n    Value= 50\n    TemperatureMultiplier= 1\n"
                            "    TemperatureControlType= 0\n    SpatialPowerMapType= 1\n";
const std::string loadEnd = "    TransitionMultiplier= 2\n    TransientMultiplier= 3\n    DLLMultiplier= 4\n"
                            "    SurfaceDescendantDepth= 5\n    ChilledWater= -1\n    ControllerIndex= 6\n"
                            "    ControllerResponse= 7\n";
const std::string entries = "      4 0.25\n      9 0.75\n";
const std::string twoMaps = "    NumberOfPowerMaps= 2\n    CurrentPowerMapId= 1\n    PowerMapResponseCurve= 8\n"
                            "    NumMapTransitions= 1\n    1 0 60\n    PowerMapSize= 2\n" +
                            entries + "    PowerMapSize= 0\n";

std::string mapsOfOldFile(int count)
{
    return "    NumberOfPowerMaps= " + std::to_string(count) +
           "\n    CurrentPowerMapId= 0\n    PowerMapResponseCurve= -1\n    NumMapTransitions= 0\n";
}

const std::string fixed = "  Plate\n    DataType= 4\n    Value= 80\n    TransientMultiplier= 2\n";
const std::string resistance = "  Pad\n    Type= 3\n    Value= 0.5\n";
const std::string corrected = "    SecondaryValue= -1\n    Thickness= 0.25\n    Anisotropic Correction= 1\n";

const RoundTripRow rows[] = {
    {"Heat", make<Heat>, loadTop + twoMaps + loadEnd, "  Chip\n  Value= 40\n  CurrentValue= 30\n  CoilTemperature= 0\n  CurveValue= 70\n  CurrrentMapId= 0\n"},
    block<Heat>("Heat44", 44, loadTop + "    Size= 7\n" + twoMaps + loadEnd, loadTop + twoMaps + loadEnd),
    block<Heat>("Heat43", 43, loadTop + "    Size= 2\n" + entries + loadEnd,
         loadTop + mapsOfOldFile(1) + "    PowerMapSize= 2\n" + entries + loadEnd),
    block<Heat>("Heat43WithoutMap", 43, loadTop + "    Size= 0\n" + loadEnd, loadTop + mapsOfOldFile(0) + loadEnd),
    block<Heat>("FixedTemperature0", 0, fixed,
         "  GenericHeat\n" + fixed + "    DLLMultiplier= -1\n    ControllerIndex= -1\n    ControllerResponse= -1\n"),
    block<ThermalResistance>("ThermalResistance", 6, resistance + "    SecondaryValue= 2\n    Thickness= 0.25\n    Anisotropic Correction= 0\n"),
    block<ThermalResistance>("ThermalResistance4", 4, resistance + "  T= 0.25\n  Factor= 3\n  Anisotropic Correction= 1\n",
         resistance + corrected),
    block<ThermalResistance>("ThermalResistance2", 2, resistance + "  T= 0.25\n  Anisotropic Area Correction= 1.5\n",
         resistance + corrected),
    // A factor of 1 corrected nothing; before version 6 the second side had no value of its own.
    block<ThermalResistance>("ThermalResistance2Unit", 2, resistance + "  T= 0.25\n  Anisotropic Area Correction= 1\n",
         resistance + "    SecondaryValue= -1\n    Thickness= 0.25\n    Anisotropic Correction= 0\n"),
    block<ThermalResistance>("ThermalResistance5", 5, resistance + "  T= 0.25\n  Anisotropic Correction= 1\n",
         resistance + corrected),
    block<HeatTransfer>("SolidCoefficient", 1, "  Wall\n    FluidHeatTransferOption= 0\n    SolidHeatTransferOption= 1\n    SolidHeatTransferCoefficient= 8\n"),
    block<HeatTransfer>("FluidCoefficient", 1, "  Wall\n    FluidHeatTransferOption= 1\n    FluidHeatTransferCoefficient= 8\n    SolidHeatTransferOption= 2\n"),
    block<Terminal>("Terminal", 2, "  Lid\n    AreaCorrectionFactor= 2\n    IncludeHeatConduction= 1\n    FreeStreamTemperatureOption= 3\n"
         "    XLocation= 1\n    YLocation= 2\n    ZLocation= 3\n"),
    block<Terminal>("Terminal1", 1, "  Lid\n  Factor= 2\n  Option= 2\n  Distance= 0.5\n",
         "  Lid\n    AreaCorrectionFactor= 2\n    IncludeHeatConduction= 0\n    FreeStreamTemperatureOption= 2\n"
         "    DistanceFromSurface= 0.5\n"),
};

INSTANTIATE_TEST_SUITE_P(Heats, RoundTrip, testing::ValuesIn(rows), testing::PrintToStringParamName());

TEST(HeatRecords, BadBlocksAreRefused)
{
    expectRefused<Heat>(59, "  GenericHeat\n\n", "Error reading heat object name!\n");
    expectRefused<Heat>(59, "  GenericHeat\n  Chip\n    DataType= load\n",
         "Error reading Heat data type\nEncountered DataType= instead of \n");
    expectRefused<Heat>(43, loadTop + "    Size= 2000000000\n" + entries + loadEnd,
         "Error reading spatial power map size!\n");
    expectRefused<ThermalResistance>(3, "  Pad\n  T= 0\n  V= 1\n  T= 0\n  Isotropic Correction= 1\n",
         "Error reading anisotropic correction!\n");
    expectRefused<ThermalResistance>(2, "  Pad\n  T= 0\n  V= 1\n  T= 0\n  Anisotropic Correction= 1\n",
         "Error reading anisotropic area correction!\n");
}

TEST(HeatRecords, AThermalResistanceComparesItsSecondSideOnlyWhenBothHaveOne)
{
    ThermalResistance first, second;
    first.value = second.value = 0.5f;
    second.secondaryValue = 2;
    EXPECT_TRUE(first.equals(second));
    EXPECT_TRUE(second.equals(first));
    first.secondaryValue = 3;
    EXPECT_FALSE(first.equals(second));
    first.secondaryValue = 2;
    first.anisotropicCorrection = true;
    EXPECT_TRUE(first.equals(second));
    first.thickness = 0.25f;
    EXPECT_FALSE(first.equals(second));
}

TEST(HeatRecords, TheBlockChoosesTheModel)
{
    for (const auto& [text, version] : {std::pair{"  GenericHeat\n", 17}, {"  Chip\n    DataType= 0\n", 16}}) {
        std::istringstream in(text);
        EXPECT_EQ(Heat::createForBlock(in, version)->name, "Heat");
        EXPECT_EQ(in.tellg(), 0);
    }
    std::istringstream unknown("  Furnace\n");
    EXPECT_EQ(errorOf([&] { Heat::createForBlock(unknown, 59); }), "Error reading heat object type!\n");
}

} // namespace
