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
    for (const std::string text : {"  Turbulence Model\n    Laminar\n  Store Local Re\n    Off\n",
                                   "  Turbulence Model\n    Constant_Viscosity\n  Store Local Re\n    On\n"
                                   "    Value= 0.25\n"}) {
        std::ostringstream out;
        modelOf(text)->writeSettings(out);
        EXPECT_EQ(out.str(), text);
    }
    EXPECT_FALSE(modelOf("  Turbulence Model\n    Laminar\n")->storeLocalRe());
    EXPECT_EQ(modelOf(""), nullptr);
    EXPECT_EQ(Support::errorOf([] { modelOf("  Turbulence Model\n    Laminar \n"); }),
              "Failed to read turbulence model name!\n");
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
