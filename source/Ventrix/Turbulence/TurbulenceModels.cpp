#include "Ventrix/Turbulence/TurbulenceModels.h"

#include "Foundation/Streams/Lines.h"
#include "Ventrix/Turbulence/ConstantViscosityTurbulence.h"
#include "Ventrix/Turbulence/LVELTurbulence.h"
#include "Ventrix/Turbulence/LowReKETurbulence.h"
#include "Ventrix/Turbulence/RealizableKETurbulence.h"

namespace Ventrix {

std::unique_ptr<Turbulence> createTurbulenceModel(std::string_view nameLine)
{
    const auto names = [=](std::string_view model) { return nameLine.find(model) != nameLine.npos; };
    // The model generator names the model without the record's indent; "Laminar" is then the same model.
    if (nameLine == "    Laminar" || nameLine == "Laminar")
        return std::make_unique<Turbulence>();
    if (names("Standard_KE"))
        return std::make_unique<KETurbulence>();
    if (names("RNG_KE"))
        return std::make_unique<RNGKETurbulence>();
    if (names("Realizable_KE"))
        return std::make_unique<RealizableKETurbulence>();
    if (names("Low_Re_KE"))
        return std::make_unique<LowReKETurbulence>();
    if (names("Constant_Viscosity"))
        return std::make_unique<ConstantViscosityTurbulence>();
    if (names("LVEL"))
        return std::make_unique<LVELTurbulence>();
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
