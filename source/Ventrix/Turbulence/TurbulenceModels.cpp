#include "Ventrix/Turbulence/TurbulenceModels.h"

#include "Foundation/FeatureNotBuilt.h"
#include "Foundation/Streams/Lines.h"
#include "Ventrix/Turbulence/ConstantViscosityTurbulence.h"

namespace Ventrix {

std::unique_ptr<Turbulence> createTurbulenceModel(std::string_view nameLine)
{
    const auto names = [=](std::string_view model) { return nameLine.find(model) != nameLine.npos; };
    if (nameLine == "    Laminar" || nameLine == "Laminar")
        return std::make_unique<Turbulence>();
    if (names("Standard_KE"))
        featureNotBuilt("The standard k-epsilon model");
    if (names("RNG_KE"))
        featureNotBuilt("The RNG k-epsilon model");
    if (names("Realizable_KE"))
        featureNotBuilt("The realizable k-epsilon model");
    if (names("Low_Re_KE"))
        featureNotBuilt("The low-Reynolds k-epsilon model");
    if (names("Constant_Viscosity"))
        return std::make_unique<ConstantViscosityTurbulence>();
    if (names("LVEL"))
        featureNotBuilt("The LVEL turbulence model");
    throw std::runtime_error("Failed to read turbulence model name!\n");
}

std::unique_ptr<Turbulence> readTurbulenceModel(std::istream& in)
{
    if (CustomStreams::peekLine(in) != "  Turbulence Model")
        return nullptr;
    CustomStreams::readLine(in);
    std::unique_ptr<Turbulence> model = createTurbulenceModel(CustomStreams::readLine(in));
    model->readSettings(in);
    return model;
}

} // namespace Ventrix
