#pragma once

#include "Ventrix/Attributes/Materials/ThermalConductivity.h"
#include "Ventrix/Attributes/RegionAttribute.h"

#include <functional>
#include <vector>

namespace Ventrix {

/// Absolute zero in °C, which also stands for a temperature that is not known.
inline constexpr float unknownTemperature = -273.15f;

/// The physical properties of a fluid or a solid, and those of its surfaces. The project's first material is the fluid.
/// Temperatures are in °C.
class Material : public RegionAttribute {
public:
    static constexpr auto listType = RegionAttributeType::Material;
    static constexpr float universalGasConstant = 8314.4f; ///< J/(kmol K)

    // The values of both are stored in files.
    enum class Type { Fluid = 0, Solid = 1 };
    enum class DenOption { ConstantDensity = 0, IdealGas = 1 };

    struct SpeciesShare {
        float massFraction = 0;
        float density = 0; ///< kg/m³
    };
    /// A gaseous species in this fluid, asked with the carrier's density option and reference pressure.
    using SpeciesContributor = std::function<SpeciesShare(int cell, float temperature, DenOption, float pressure)>;

    Type materialType = Type::Fluid;
    DenOption densityOption = DenOption::ConstantDensity;
    float densityValue = 1.161f;      ///< kg/m³
    float expansivity = 1.0f / 300;   ///< 1/K
    float molecularWeight = 28.9f;    ///< kg/kmol
    float referencePressure = 101325; ///< Pa, absolute
    float surfaceEmissivity = 0.92f;
    float solarReflectance = 0;
    float solarAttenuation = 0; ///< 1/m
    bool transparentToHeatRadiation = false;
    bool transparentToSolarRadiation = false;
    SpecificHeat specificHeat;
    Viscosity viscosity;
    ElectricalConductivity electricalConductivity;
    std::vector<int> parentMaterials; ///< kept for the model that wrote them
    /// One per concentration that has a material; the solution matrix lists them.
    std::vector<SpeciesContributor> speciesContributors;

    Material();

    /// The class that the next block of the material section names. The stream stays where it is.
    static std::unique_ptr<Material> createForBlock(std::istream& in, int version);

    bool equals(const RegionAttribute& other) const override;
    int settingsVersion() const override { return 15; }
    void setContext(const AttributeContext* newContext) override;

    virtual bool isComposite() const { return false; }
    bool isSolid() const { return materialType == Type::Solid; }
    /// Evaluates the controlling quantities of the property curves, once before the properties of the cells.
    /// Collective.
    void updateCurveInputs();

    // Density, kg/m³
    bool isIdealGas() const { return densityOption == DenOption::IdealGas; }
    /// True when `constantDensity` holds for every cell at every temperature.
    bool hasUniformDensity() const { return !isIdealGas() && speciesContributors.empty(); }
    float gasConstant() const { return universalGasConstant / molecularWeight; } ///< J/(kg K)
    float constantDensity() const { return densityValue; }
    float densityAt(float temperature) const { return densityForOption(temperature, densityOption, referencePressure); }
    /// The density as a species of a carrier with that option and absolute pressure.
    float densityForOption(float temperature, DenOption option, float pressure) const
    {
        if (option != DenOption::IdealGas || !(temperature > unknownTemperature))
            return densityValue;
        return pressure / ((temperature - unknownTemperature) * gasConstant());
    }
    /// The density mixed with the species in a cell.
    float cellDensityAt(int cell, float temperature) const
    {
        return speciesContributors.empty() ? densityAt(temperature) : mixtureDensity(cell, temperature);
    }
    float cellDensity(int cell) const { return cellDensityAt(cell, unknownTemperature); }
    /// The density mixed with the given mass fractions, one per species; with another number of them, unmixed.
    float mixtureDensityFor(std::span<const float> fractions, float temperature) const;
    float expansivityAt(float temperature) const;

    // Conductivity, W/(m K)
    const ThermalConductivity& thermalConductivity() const { return *thermalConductivity_; }
    ThermalConductivity& thermalConductivity() { return *thermalConductivity_; }
    /// Takes a copy.
    void setThermalConductivity(const ThermalConductivity& conductivity);
    void setThermalConductivityValue(float value) { thermalConductivity_->setValue(value); }
    float thermalConductivityValue() const { return thermalConductivity_->value(); }
    float thermalConductivityAt(float temperature) const { return thermalConductivity_->valueAt(temperature); }
    float orthotropicConductivity(int axis) const { return thermalConductivity_->axisValue(axis); }
    float conductivityOverSpecificHeatAt(float temperature) const;
    bool hasInfiniteConductivity() const;

    float specificHeatAt(float temperature) const { return specificHeat.valueAt(temperature); }
    /// Gives this material the specific heat, value and curve, of a mix with the mass fraction `shareOfA` of `a`.
    void mixSpecificHeats(const Material& a, const Material& b, double shareOfA, AttributeLists& lists);
    float viscosityValue() const { return viscosity.value(); }
    float viscosityAt(float temperature) const { return viscosity.valueAt(temperature); }
    float electricalConductivityValue() const { return electricalConductivity.value(); }
    float electricalConductivityAt(float temperature) const { return electricalConductivity.valueAt(temperature); }

    // Solar optics of a layer whose thickness is in m
    float solarTransmittance(float thickness) const;
    float solarAbsorptance(float thickness) const;
    /// Sets the attenuation that absorbs this share of the incident radiation.
    void setSolarAbsorptance(float absorptance, float thickness);

protected:
    void describeSettings(Record r) override;

private:
    void describeOptics(Record r);
    float mixtureDensity(int cell, float temperature) const;

    std::unique_ptr<ThermalConductivity> thermalConductivity_; ///< never null
};

} // namespace Ventrix
