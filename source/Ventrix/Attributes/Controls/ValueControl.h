#pragma once

#include "Ventrix/Attributes/RegionAttribute.h"

namespace Ventrix {

enum class ValueControlType { Generic = 1, RH = 2 };

/// "Generic" or "RH"; empty for any other code.
std::string_view valueControlTypeName(ValueControlType type);

/// A number that a user library may set while the solve runs, and that other attributes use as a multiplier.
class ValueControl : public RegionAttribute {
public:
    static constexpr auto listType = RegionAttributeType::ValueControl;

    explicit ValueControl(float initialValue = 0.0f) : RegionAttribute(listType, "ValueControl"), setting(initialValue)
    {
    }

    /// The setting times its own multipliers; `converted` where it serves as a multiplier itself. Throws when the
    /// multipliers lead back to this control.
    float value(bool converted = true) const;
    virtual ValueControlType controlType() const { return ValueControlType::Generic; }

    int settingsVersion() const override { return 3; }
    void resolveReferences() override;
    void setTransientMultiplier(int curveControl) override { transientMultiplierIndex = curveControl; }
    void setDllMultiplier(int valueControl) override { dllMultiplierIndex = valueControl; }

    float setting;
    int dllMultiplierIndex = -1;
    int transientMultiplierIndex = -1;

protected:
    void describeSettings(Record r) override;
    /// The setting times its own multipliers.
    float scaledSetting() const;
    virtual float convertedValue() const { return scaledSetting(); }

private:
    mutable bool visiting_ = false;
    bool chainChecked_ = false;
};

} // namespace Ventrix
