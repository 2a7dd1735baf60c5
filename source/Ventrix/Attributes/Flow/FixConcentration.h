#pragma once

#include "Ventrix/Attributes/RegionAttribute.h"

namespace Ventrix {

class Variable;

/// Sets the humidity or a named concentration at a region: a value, a copy from other regions, a filter or a wet
/// surface.
class FixConcentration final : public RegionAttribute {
public:
    static constexpr auto listType = RegionAttributeType::FixConcentration;

    // The values of both are stored in files.
    enum class Option {
        FixedValue = 0,
        Coupled = 1,
        CoupledAlternative = 2, ///< has the same value as `Coupled`
        Controlled = 3,
        Filter = 4,
        Evaporation = 5,
        AddedValue = 6,
        Barrier = 7, ///< nothing diffuses through its faces
    };
    enum class Type { Unspecified = 0, Humidity = 7, Concentration = 8 };

    Option option = Option::FixedValue;
    Type concentrationType = Type::Unspecified;
    std::string concentrationName;
    float value = 0;
    float dewPoint = 0;         ///< °C
    float filterEfficiency = 0; ///< the fraction removed
    int couplingIndex = -1;
    int controllerIndex = -1;

    // Evaporation
    float massTransferCoefficient = 0;
    float referenceFlowSpeed = 0;      ///< m/s; when positive, evaporation goes with (speed / this)^0.8
    float nominalWaterSupplyRate = 0;  ///< at full controller output
    float waterSupplyTemperature = 15; ///< °C
    int controllerResponseCurve = -1;

    // State, kept by the regions
    float filteredMass = 0;
    float evaporatedMass = 0;

    FixConcentration();

    bool equals(const RegionAttribute& other) const override;
    int settingsVersion() const override { return 7; }
    bool hasState() const override { return true; }
    /// A humidity attribute looks up the temperature and the humidity variables.
    void resolveReferences() override;

    /// Collective for the coupled options.
    float fixedValue(const Variable& variable) const;
    /// The rate of evaporation into a cell; 0 for other options, and without temperature and humidity variables.
    float moistureValue(int cell, float flowSpeed) const;
    /// The same for air of that moisture content (kg per kg of moist air), temperature (°C) and density (kg/m³).
    float evaporationRate(double moisture, double temperature, double density, float flowSpeed) const;
    /// The water available now.
    float waterSupplyRate() const;
    void registerWithController(float weight) const;

protected:
    void describeSettings(Record r) override;
    void describeState(Record r) override;

private:
    void describeEvaporation(Record r);
    float coupledValue(const Variable& variable) const;

    const Variable* temperature_ = nullptr;
    const Variable* humidity_ = nullptr;
    const Variable* density_ = nullptr;
};

} // namespace Ventrix
