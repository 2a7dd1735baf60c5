#include "Support/Records.h"
#include "Ventrix/Turbulence/ConstantViscosityTurbulence.h"
#include "Ventrix/Turbulence/TurbulenceModels.h"

namespace Ventrix {
namespace {

std::unique_ptr<Turbulence> modelOf(const std::string& text)
{
    std::unique_ptr<Turbulence> model;
    Support::readExactly(text, [&](std::istream& in) { model = readTurbulenceModel(in); });
    return model;
}

TEST(TurbulenceSettings, TheBlockSelectsTheModelAndIsWrittenBack)
{
    for (const std::string text :
         {"  Turbulence Model\n    Laminar\n  Store Local Re\n    Off\n",
          "  Turbulence Model\n    Constant_Viscosity\n  Store Local Re\n    On\n"
          "    Value= 0.25\n",
          "  Turbulence Model\n    LVEL\n  Store Local Re\n    Off\n    LWall Function Type= 1\n"}) {
        std::ostringstream out;
        modelOf(text)->writeSettings(out);
        EXPECT_EQ(out.str(), text);
    }
    EXPECT_FALSE(modelOf("  Turbulence Model\n    Laminar\n")->storeLocalRe());
    EXPECT_EQ(modelOf(""), nullptr);
    EXPECT_EQ(Support::errorOf([] { modelOf("  Turbulence Model\n    Laminar \n"); }),
              "Failed to read turbulence model name!\n");
}

TEST(TurbulenceSettings, EveryLineOfKEpsilonIsWrittenBackAndIsOptional)
{
    const std::string heading = "  Turbulence Model\n    Low_Re_KE\n";
    for (const char* inlet :
         {"    Off\n", "    On\n    Inlet Specification Type= 3\n",
          "    On\n    Inlet Specification Type= 1\n    Inlet Intensity= 0.25\n    Inlet Viscosity= 0.5\n",
          "    On\n    Inlet Specification Type= 2\n    Inlet Intensity= 0.25\n"
          "    Inlet Length Scale Coefficient= 0.75\n"}) {
        const std::string text =
            heading + "  Store Local Re\n    On\n  Inlet Turbulence\n" + inlet +
            "  Face Resistance Turbulence\n    Off\n  Volume Resistance Turbulence\n    On\n"
            "  Set Face Resistance Flow To Laminar\n    On\n  Set Volume Resistance Flow To Laminar\n    Off\n"
            "  Turbulent Viscosity Upper Bound= 2.5\n  Store Turbulent Viscosity\n    On\n"
            "  Store Turbulence Generation\n    Off\n  Store YPlus\n    On\n  Wall Function Type= 1\n"
            "  Allow Object Wall Function= Yes\n  Has Generation By Buoyancy= Yes\n    C3EP= 0.5\n"
            "    Damping Function= 2\n";
        std::ostringstream out;
        modelOf(text)->writeSettings(out);
        EXPECT_EQ(out.str(), text);
    }
    EXPECT_TRUE(modelOf(heading)->faceResistanceTurbulence());

    for (const auto& [lines, error] :
         {std::pair{"  Face Resistance Turbulence\n    On\n", "Error reading resistance turbulence setting.\n"},
          {"  Set Face Resistance Flow To Laminar\n    On\n", "Error reading resistance flow turbulence setting.\n"},
          {"  Turbulent Viscosity Upper Bound= high\n", "Error reading viscosity upper bound\n"},
          {"  Inlet Turbulence\n    On\n    Inlet Specification Type= 1\n",
           "Error reading inlet turbulence intensity!\n"}})
        EXPECT_EQ(Support::errorOf([&] { modelOf(heading + lines); }), error);
}

TEST(Turbulence, StoredFieldsAreListedOnceAndInFileOrder)
{
    Turbulence model;
    model.setStoreYPlus(true);
    model.setStoreTurbulentViscosity(true);
    model.setStoreLocalRe(true);
    model.setStoreLocalRe(true);
    model.setStoreTurbulentViscosity(false);
    model.rebuildStoredVariables(4);
    EXPECT_EQ(model.variables, (std::vector<Variable*>{&model.localRe, &model.yPlus}));
    EXPECT_EQ(model.yPlus.fieldSize(), 4);
}

} // namespace
} // namespace Ventrix
