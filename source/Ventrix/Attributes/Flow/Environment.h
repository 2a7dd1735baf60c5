#pragma once

#include "Ventrix/Attributes/Flow/InletTurbulence.h"
#include "Ventrix/Attributes/RegionAttribute.h"

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace Ventrix {

class Material;

/// What an environment prescribes for one solved variable.
struct EnvironmentEntry {
    enum class Option { Value = 0, Flux = 1, TotalFlux = 2 };

    std::string variableName;
    Option option = Option::Value;
    std::optional<float> initialValue; ///< the prescribed value
    std::optional<float> result;       ///< written during the solve; it takes the place of the prescribed value
    int transientCurve = -1;
    int dllMultiplierIndex = -1;
    bool isConcentration = false;
    const AttributeContext* context = nullptr;

    /// The prescribed value, 0 when there is none.
    float currentValue(bool applyMultipliers = true) const;
    /// The result, or else the prescribed value with its multipliers.
    std::optional<float> value() const;
    /// Also makes it the prescribed value, if there is none.
    void setResult(float value);
    std::string_view optionName() const;
};

/// How a wall exchanges heat with its environment.
struct ExternalHeatTransfer {
    bool on = false;
    bool fromWall = false;
    float coefficient = 10;    ///< W/(m² K)
    int coefficientCurve = -1; ///< curve control that multiplies it
    bool heatRadiation = false;
    float radiantTemperature = 20;    ///< °C
    int radiantTemperatureCurve = -1; ///< curve control that multiplies it
    float emissivity = 1;
    bool solarRadiation = false;
};

/// The air beyond an opening, or the conditions that a wall is exposed to: a value for every solved variable.
/// Reading its settings needs the context, with the materials and the variables in place.
class Environment final : public RegionAttribute {
public:
    static constexpr auto listType = RegionAttributeType::Environment;

    Material* material = nullptr;
    std::vector<EnvironmentEntry> entries; ///< in the order of the solved variables
    ExternalHeatTransfer externalHeatTransfer;
    InletTurbulence inletTurbulence; ///< not stored

    Environment();
    /// An environment of the project's fluid with an entry for each solved variable, none of them set.
    /// Null while the project has no material or no variable.
    static std::unique_ptr<Environment> create(std::string name, const AttributeContext& context);

    bool equals(const RegionAttribute& other) const override;
    int settingsVersion() const override { return 10; }
    void setContext(const AttributeContext* newContext) override;

    bool hasVariableCondition(const Variable& variable) const override;
    float variableConditionWeight(const Variable& variable) const override;
    float variableValue(const Variable& variable) const override;
    CurveControl* variableCurveControl(const Variable& variable) const override;
    ValueControl* variableValueControl(const Variable& variable) const override;

    /// Makes one entry, not set, for each solved variable, and switches the external heat transfer off.
    void resetEntries();
    /// Null when no entry has that name.
    EnvironmentEntry* entryFor(std::string_view variableName);
    const EnvironmentEntry* entryFor(std::string_view variableName) const;
    /// The result, or else the prescribed value with its multipliers. Call it outside loops over cells and faces.
    std::optional<float> valueOf(std::string_view variableName) const;
    std::optional<float> initialValueOf(std::string_view variableName, bool applyMultipliers) const;
    /// Sets the result, and the prescribed value if there is none. False when no entry has that name.
    bool setValue(std::string_view variableName, float value);

    /// The density of the incoming air with its species, kg/m³.
    float ambientDensity() const;
    float densityAt(float temperature) const;

protected:
    void describeSettings(Record r) override;

private:
    void makeEntries();
    /// Throws when there is none.
    Material& fluid() const;
    const EnvironmentEntry* entryOf(const Variable& variable) const;
};

} // namespace Ventrix
