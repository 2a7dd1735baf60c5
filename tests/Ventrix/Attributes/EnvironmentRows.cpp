#include "RoundTrip.h"
#include "Ventrix/Attributes/Flow/Environment.h"
#include "Ventrix/Attributes/Materials/Material.h"
#include "Ventrix/Variables/VariableCntrl.h"

using namespace Ventrix;
using namespace Support;

namespace {

void addAirAndTemperature(TestAttributeContext& context)
{
    static VariableCntrl solved;
    if (solved.variables.empty())
        solved.registerVariable(std::make_unique<Variable>("Temperature"));
    context.variableCntrl = &solved;
    context.add<Material>().name = "Air";
}

RoundTripRow environment(std::string label, int version, const std::string& text, const std::string& written = {})
{
    RoundTripRow row = block<Environment>(std::move(label), version, text, written);
    row.prepare = addAirAndTemperature;
    return row;
}

const std::string top = "  Outside\n    Material 0\n    Air\n    Temperature\n";

std::string entry(const std::string& initial, const std::string& result)
{
    return "      Option= Total_Flux\n      InitValueType= " + initial + "\n      ResultType= " + result +
           "\n      TransientMultiplier= 4\n      DLLMultiplier= -1\n      IsConcentration= No\n";
}

const std::string prescribed = entry("Fixed\n      InitValue= 35", "Not Set\n      Result= 35");
const std::string off = "    External Heat Transfer= Off\n";
const std::string convective = "    External Heat Transfer= On\n      From Wall= No\n"
                               "      Heat Transfer Coefficient= 25\n      HTCTransientMultiplier= 1\n";
const std::string old = top + "  Option= Total_Flux\n  Value= 35\n  Curve= 4\n";
const std::string humidity = "    Relative Humidity\n      Value= 50\n";

const RoundTripRow rows[] = {
    environment("Radiating", 10, top + prescribed + convective +
             "      Heat Radiation= On\n        Radiant Temperature= -5\n        Emissivity= 0.5\n"
             "        RadTTransientMultiplier= 2\n      Solar Radiation= On\n"),
    environment("NotSet", 10, top + entry("Not Set\n      InitValue= 0", "Not Set\n      Result= 0") + off),
    environment("ResultOnly", 10, top + entry("Not Set\n      InitValue= 1", "Fixed\n      Result= 7") + off,
         top + entry("Fixed\n      InitValue= 7", "Fixed\n      Result= 7") + off),
    environment("Version7", 7, top + "  Option= Total_Flux\n      ValueType= Fixed\n  V= 35\n  C= 4\n      IsConcentration= No\n" + off,
         top + prescribed + off),
    environment("Version4", 4, old + off + humidity, top + prescribed + off),
    environment("Version3", 3, old + "  External Heat Transfer= On\n  Heat Transfer Coefficient= 25\n  C= 1\n" + humidity,
         top + prescribed + convective + "      Heat Radiation= Off\n      Solar Radiation= Off\n"),
};

INSTANTIATE_TEST_SUITE_P(Environments, RoundTrip, testing::ValuesIn(rows), testing::PrintToStringParamName());

TEST(EnvironmentRecords, BadBlocksAreRefused)
{
    expectRefused<Environment>(10, "  Outside\n    Material 1\n", "Error reading material number!\n", addAirAndTemperature);
    expectRefused<Environment>(10, top + "      Option= Gradient\n", "Error: Unknown environment type!\n", addAirAndTemperature);
    expectRefused<Environment>(10, old, "Error reading whether value has been set!\n", addAirAndTemperature);
}

} // namespace
