#include "Ventrix/Attributes/Materials/Material.h"

#include "Foundation/Streams/Lines.h"
#include "Ventrix/Attributes/Materials/CompositeMaterial.h"
#include "Ventrix/Attributes/RecordLines.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace Ventrix {

namespace {

/// A conductivity above this stands for a perfect conductor, W/(m K).
constexpr float perfectConductorLimit = 9.9e9f;
/// The attenuation of a layer that absorbs all that enters it, 1/m.
constexpr float opaqueAttenuation = 1e11f;

void describeValue(Record r, std::string_view heading, float& value, std::string_view error)
{
    r.heading(heading);
    r.indented(6).scanned("Value=", error, value);
}

void describeFlag(Record r, std::string_view heading, bool& flag)
{
    r.heading(heading);
    r.indented(6).scanned("", "Error reading material transparency!\n", yesNo(flag));
}

/// The carrier fills what the species leave, and no less than nothing.
class Mixture {
public:
    void add(float massFraction, float density)
    {
        carrierShare_ = std::max(0.0f, carrierShare_ - massFraction);
        speciesSum_ += density * massFraction;
    }
    float density(float carrierDensity) const { return carrierDensity * carrierShare_ + speciesSum_; }

private:
    float carrierShare_ = 1;
    float speciesSum_ = 0;
};

/// weight x curve + constant
Curve weighted(const Curve& curve, double weight, double constant)
{
    Curve result;
    for (const CurvePoint& point : curve.points())
        result.append(point.x, static_cast<float>(weight * point.y + constant));
    return result;
}

} // namespace

Material::Material()
    : RegionAttribute(listType, "Air at 30 DegC"),
      thermalConductivity_(std::make_unique<IsotropicThermalConductivity>())
{
}

std::unique_ptr<Material> Material::createForBlock(std::istream& in, int version)
{
    if (version < 6)
        return std::make_unique<Material>();
    const std::string kind = CustomStreams::peekLine(in);
    if (kind == "  Simple Material")
        return std::make_unique<Material>();
    if (kind == "  Composite Material")
        return std::make_unique<CompositeMaterial>();
    throw std::runtime_error("Failed to read construction material attribute! Unknown material construction type!\n");
}

void Material::describeSettings(Record r)
{
    r.since(6).title("Simple Material");
    r.name(name, "Error reading material name!\n");
    r.scanned("Type=", "Error reading material type!\n", materialType);

    r.heading("Density ");
    r.before(5).heading("");
    r.since(5).indented(6).scanned("Option=", "Error reading material density option!\n", densityOption);
    r.indented(6).scanned("Value=", "Error reading density value!\n", densityValue);

    viscosity.describe(r);
    ThermalConductivity::describeBlock(r, thermalConductivity_);
    if (r.reading())
        thermalConductivity_->setContext(context());
    specificHeat.describe(r);

    describeValue(r, "Expansivity", expansivity, "Error reading expansivity value!\n");
    describeValue(r, "Molecular Weight", molecularWeight, "Error reading molecular weight value!\n");
    describeValue(r, "Ref. Pressure", referencePressure, "Error reading reference pressure value!\n");
    describeOptics(r);
    electricalConductivity.describe(r.since(4));
    describeMaterialNumbers(r.since(14), "Number Of Parent Materials=", parentMaterials);
}

void Material::describeOptics(Record r)
{
    describeValue(r.since(1), "Surface Emissivity", surfaceEmissivity, "Error reading surface emissivity value!\n");
    describeFlag(r.since(9), "Transparent To Heat Radiation", transparentToHeatRadiation);
    if (r.writing() || CustomStreams::peekLine(r.in()) == "    Solar Reflectance")
        describeValue(r.since(2), "Solar Reflectance", solarReflectance, "Error reading solar reflectance value!\n");
    float transmittance = 0; // now follows from the attenuation
    describeValue(r.between(10, 10), "Solar Transmittance", transmittance,
                  "Error reading solar transmittance value!\n");
    describeValue(r.since(10), "Solar Attenuation Coefficient", solarAttenuation,
                  "Error reading solar attenuation coefficient value!\n");
    describeFlag(r.since(10), "Transparent To Solar Radiation", transparentToSolarRadiation);
}

bool Material::equals(const RegionAttribute& other) const
{
    if (!sameMembers(*this, other, &Material::materialType, &Material::densityValue, &Material::expansivity,
                     &Material::molecularWeight, &Material::referencePressure, &Material::densityOption,
                     &Material::surfaceEmissivity, &Material::solarReflectance))
        return false;
    const auto& material = static_cast<const Material&>(other);
    return viscosity.equals(material.viscosity) && specificHeat.equals(material.specificHeat) &&
           thermalConductivity_->equals(*material.thermalConductivity_) &&
           electricalConductivity.equals(material.electricalConductivity) && RegionAttribute::equals(other);
}

void Material::setContext(const AttributeContext* newContext)
{
    RegionAttribute::setContext(newContext);
    specificHeat.context = viscosity.context = electricalConductivity.context = newContext;
    thermalConductivity_->setContext(newContext);
}

void Material::updateCurveInputs()
{
    specificHeat.updateCurveInput();
    viscosity.updateCurveInput();
    electricalConductivity.updateCurveInput();
    thermalConductivity_->updateCurveInput();
}

float Material::mixtureDensity(int cell, float temperature) const
{
    Mixture mixture;
    for (const SpeciesContributor& species : speciesContributors) {
        const SpeciesShare share = species(cell, temperature, densityOption, referencePressure);
        mixture.add(share.massFraction, share.density);
    }
    return mixture.density(densityAt(temperature));
}

float Material::mixtureDensityFor(std::span<const float> fractions, float temperature) const
{
    Mixture mixture;
    if (fractions.size() == speciesContributors.size())
        for (std::size_t i = 0; i < fractions.size(); ++i)
            mixture.add(fractions[i], speciesContributors[i](0, temperature, densityOption, referencePressure).density);
    return mixture.density(densityAt(temperature));
}

float Material::expansivityAt(float temperature) const
{
    return isIdealGas() ? 1 / (temperature - unknownTemperature) : expansivity;
}

void Material::setThermalConductivity(const ThermalConductivity& conductivity)
{
    thermalConductivity_ = conductivity.clone();
    thermalConductivity_->setContext(context());
}

float Material::conductivityOverSpecificHeatAt(float temperature) const
{
    return thermalConductivityAt(temperature) / specificHeatAt(temperature);
}

bool Material::hasInfiniteConductivity() const
{
    return thermalConductivityValue() > perfectConductorLimit;
}

void Material::mixSpecificHeats(const Material& a, const Material& b, double shareOfA, AttributeLists& lists)
{
    const double fromA = shareOfA * a.specificHeat.value();
    const double fromB = (1 - shareOfA) * b.specificHeat.value();
    const double weightA = fromA / (fromA + fromB);
    const double weightB = 1 - weightA;
    const Curve* curveA = a.specificHeat.curvePoints();
    const Curve* curveB = b.specificHeat.curvePoints();

    specificHeat.baseValue = static_cast<float>(fromA + fromB);
    if (curveA && curveB) {
        Curve mixed = weighted(*curveA, weightA, 0);
        mixed.add(*curveB, static_cast<float>(weightB));
        specificHeat.setCurvePoints(std::move(mixed), lists);
    } else if (curveA) {
        specificHeat.setCurvePoints(weighted(*curveA, weightA, weightB), lists);
    } else if (curveB) {
        specificHeat.setCurvePoints(weighted(*curveB, weightB, weightA), lists);
    }
}

float Material::solarTransmittance(float thickness) const
{
    return transparentToSolarRadiation ? std::exp(-thickness * solarAttenuation) * (1 - solarReflectance) : 0;
}

float Material::solarAbsorptance(float thickness) const
{
    return (1 - solarReflectance) - solarTransmittance(thickness);
}

void Material::setSolarAbsorptance(float absorptance, float thickness)
{
    const float entering = 1 - solarReflectance;
    const float transmitted = entering - absorptance;
    if (transmitted <= 0)
        solarAttenuation = opaqueAttenuation;
    else
        solarAttenuation = thickness > 0 ? -std::log(transmitted / entering) / thickness : 0;
}

} // namespace Ventrix
