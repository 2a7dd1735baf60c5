#include "Ventrix/Attributes/Controls/RHValueControl.h"

#include "Support/Records.h"
#include "Support/TestAttributeContext.h"
#include "Ventrix/Attributes/Flow/Environment.h"
#include "Ventrix/Attributes/Materials/Material.h"

using namespace Ventrix;
using namespace Support;

TEST(RHValueControl, ScalesAnEnvironmentToItsRelativeHumidity)
{
    TestAttributeContext context;
    const std::string block =
        "  RH\n  Outdoors\n    Value= 50\n    DLLMultiplier= -1\n    TransientMultiplier= -1\n    Environment= 0\n";
    auto& control = readAttribute<RHValueControl>(context.lists, block, 3);
    EXPECT_EQ(settingsText(control), block);
    EXPECT_EQ(control.value(false), 50);
    EXPECT_EQ(control.value(true), 0) << "there is no environment yet";

    auto& outdoors = context.add<Environment>();
    outdoors.material = &context.add<Material>();
    outdoors.material->densityOption = Material::DenOption::IdealGas;
    outdoors.material->molecularWeight = 28.9645f;
    outdoors.entries = {{.variableName = "Temperature", .initialValue = 25.0f},
                        {.variableName = "Humidity", .initialValue = 0.002f}};
    // Psychrometric tables: 9.88 g of vapour per kg of dry air at 25 °C, 50 % and 1 atm.
    EXPECT_NEAR(control.value(true) * 0.002, 0.00988 / 1.00988, 2e-5);

    // As the multiplier of the environment's own humidity it gives the vapour fraction there, not 50 times it.
    outdoors.entries[1].dllMultiplierIndex = control.index;
    outdoors.setContext(&context);
    EXPECT_NEAR(outdoors.initialValueOf("Humidity", true).value(), 0.00988 / 1.00988, 2e-5);
    EXPECT_EQ(outdoors.initialValueOf("Humidity", false), 0.002f);

    outdoors.entries[1].initialValue = 0.0f;
    EXPECT_THROW(control.value(true), std::runtime_error);
}
