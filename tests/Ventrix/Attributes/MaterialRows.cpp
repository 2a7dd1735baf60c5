#include "RoundTrip.h"
#include "Ventrix/Attributes/Materials/CompositeMaterial.h"
#include "Ventrix/Attributes/Materials/ElectricalAttribute.h"
#include "Ventrix/Attributes/Materials/ElectricalResistance.h"

using namespace Ventrix;
using namespace Support;

namespace {

const std::string board = R"(  Simple Material
  Board  FR4
    Type= 1
)"
                          "    Density \n"
                          R"(      Option= 1
      Value= 1900
    Laminar Viscosity
      Value= 0.5
      TemperatureMultiplier= 2
    Thermal Conductivity
      Type= Anisotropic
      UseMaterialNormalField= 1
)"
                          "      Values: \n"
                          R"(      1  2  3
      4  5  6
      7  8  9
      OrthotropicComponents: 10  11  12
    Specific Heat
      Value= 1200
      TemperatureMultiplier= 3
    Expansivity
      Value= 0.25
    Molecular Weight
      Value= 44
    Ref. Pressure
      Value= 90000
    Surface Emissivity
      Value= 0.8
    Transparent To Heat Radiation
      Yes
    Solar Reflectance
      Value= 0.1
    Solar Attenuation Coefficient
      Value= 30
    Transparent To Solar Radiation
      No
    Electrical Conductivity
      Value= 7
      TemperatureMultiplier= 4
    Number Of Parent Materials= 2
    5
    6
)";

std::string without(std::string text, const std::string& part)
{
    return text.erase(text.find(part), part.size());
}

std::string replaced(std::string text, std::initializer_list<std::pair<std::string, std::string>> changes)
{
    for (const auto& [from, to] : changes)
        text.replace(text.find(from), from.size(), to);
    return text;
}

const std::string composite = "  Composite Material\n  Copper and resin\n    Type= 1\n    Number Of Materials= 2\n"
                              "    3\n    0\n    Thermal Conductivity Average Type= 1\n";

const RoundTripRow rows[] = {
    block<Material>("Material", 15, board),
    // Before version 13 a conductivity had no orthotropic values, and before 14 a material had no parents.
    block<Material>("Material12", 12, without(without(board, "      OrthotropicComponents: 10  11  12\n"),
                                               "    Number Of Parent Materials= 2\n    5\n    6\n"),
                    replaced(without(board, "    5\n    6\n"), {{"10  11  12", "0  0  0"},
                                                                   {"Parent Materials= 2", "Parent Materials= 0"}})),
    // Version 7: the viscosity without a curve, no normal field, no transparency to heat radiation, no solar
    // attenuation or transparency; what it lacks is written with its default.
    block<Material>("Material7", 7,
                    replaced(without(without(without(board, "      UseMaterialNormalField= 1\n"),
                                             "      OrthotropicComponents: 10  11  12\n"),
                                     "    Number Of Parent Materials= 2\n    5\n    6\n"),
                             {{"      Value= 0.5\n      TemperatureMultiplier= 2\n", "      Option= 0\n      Value= 0.5\n"},
                              {"    Transparent To Heat Radiation\n      Yes\n", ""},
                              {"    Solar Attenuation Coefficient\n      Value= 30\n    Transparent To Solar Radiation\n"
                               "      No\n",
                               ""}}),
                    replaced(without(board, "    5\n    6\n"),
                             {{"TemperatureMultiplier= 2", "TemperatureMultiplier= -1"},
                              {"UseMaterialNormalField= 1", "UseMaterialNormalField= 0"},
                              {"10  11  12", "0  0  0"},
                              {"Radiation\n      Yes", "Radiation\n      No"},
                              {"Value= 30", "Value= 0"},
                              {"Parent Materials= 2", "Parent Materials= 0"}})),
    block<CompositeMaterial>("Composite", 15, composite + "    Surface Emissivity= 0.5\n"),
    block<CompositeMaterial>("Composite14", 14, std::string(composite).insert(29, "  "),
         composite + "    Surface Emissivity= 0.92\n"),
    block<ElectricalAttribute>("ElectricalWithoutValue", 3, "  Idle\n    DataType= 3\n"),
    block<ElectricalAttribute>("Electrical", 3, "  Pin\n    DataType= 0\n    Value= 2\n    GeometricalFactor= 0.5\n    TransientMultiplier= 4\n"),
    block<ElectricalAttribute>("Electrical1", 1, "  Pin\n    DataType= 1\n    Value= 12\n",
         "  Pin\n    DataType= 1\n    Value= 12\n    GeometricalFactor= 1\n    TransientMultiplier= -1\n"),
    block<ElectricalResistance>("ElectricalResistance", 0, "  Joint\n    Type= 2\n    Value= 0.25\n    Thickness= 0.5\n"),
};

INSTANTIATE_TEST_SUITE_P(Materials, RoundTrip, testing::ValuesIn(rows), testing::PrintToStringParamName());

TEST(MaterialRecords, OldVersionsAreRead)
{
    const std::string top = "  Steel\n    Type= 1\n    Density\n      Option= 1\n      Value= 7800\n"
                            "    Laminar Viscosity\n      Option= 0\n      Value= 0.5\n"
                            "    Thermal Conductivity\n      Option= 0\n      Value= 45\n";
    const std::string gas = "    Expansivity\n  V= 0.1\n    Molecular Weight\n  V= 56\n    Ref. Pressure\n  V= 9e4\n";
    const std::string constantHeat = "    Specific Heat\n      Option= 0\n      Value= 460\n";
    const std::string emissivity = "    Surface Emissivity\n      Value= 0.3\n";
    TestAttributeContext context;

    const auto& first = readAttribute<Material>(context.lists, top + constantHeat + gas, 0);
    EXPECT_FALSE(first.isIdealGas()); // the option had no meaning yet
    EXPECT_EQ(first.densityAt(20), 7800);
    EXPECT_EQ(first.viscosityValue(), 0.5f);
    EXPECT_EQ(first.thermalConductivityValue(), 45);
    EXPECT_EQ(first.specificHeatAt(20), 460);
    EXPECT_FLOAT_EQ(first.gasConstant(), 8314.4f / 56);

    const auto& withoutReflectance =
        readAttribute<Material>(context.lists, top + "      Curve= -1\n" + constantHeat + gas + emissivity, 3);
    EXPECT_EQ(withoutReflectance.surfaceEmissivity, 0.3f);

    const auto& withTransmittance = readAttribute<Material>(
        context.lists,
        "  Simple Material\n" + top + "  Curve= -1\n  Specific Heat\n  V= 460\n  Curve= 1\n" + gas + emissivity +
            "  Transparent\n  No\n    Solar Reflectance\n  V= 0.2\n  Transmittance\n  V= 0.7\n  Attenuation\n  V= 9\n"
            "  Transparent\n  Yes\n  Electrical Conductivity\n  V= 1e6\n  Curve= -1\n",
        10);
    EXPECT_TRUE(withTransmittance.isIdealGas());
    EXPECT_EQ(withTransmittance.specificHeat.curveIndex, 1);
    EXPECT_EQ(withTransmittance.solarReflectance, 0.2f);
    EXPECT_EQ(withTransmittance.solarAttenuation, 9);
    EXPECT_TRUE(withTransmittance.transparentToSolarRadiation);
    EXPECT_EQ(withTransmittance.electricalConductivityValue(), 1e6f);
}

TEST(MaterialRecords, BadBlocksAreRefused)
{
    const auto with = [](const std::string& from, const std::string& to) {
        return std::string(board).replace(board.find(from), from.size(), to);
    };
    expectRefused<Material>(15, with("Value= 1900", "Value= heavy"), "Error reading density value!\n");
    expectRefused<Material>(15, with("Anisotropic", "Cubic"), "Unknown thermal conductivity type!\n");
    expectRefused<Material>(15, with("Multiplier= 3", "Multiplier="), "Error reading Specific Heat temprature curve!\n");
    expectRefused<Material>(15, with("Materials= 2", "Materials= 2000000000"), "Error reading material number!\n");
}

TEST(MaterialRecords, TheFirstLineChoosesTheClass)
{
    std::istringstream composite("  Composite Material\n"), other("  Steel\n");
    EXPECT_TRUE(Material::createForBlock(composite, 15)->isComposite());
    EXPECT_EQ(composite.tellg(), 0);
    EXPECT_FALSE(Material::createForBlock(other, 5)->isComposite());
    EXPECT_THROW(Material::createForBlock(other, 6), std::runtime_error);
}

} // namespace
