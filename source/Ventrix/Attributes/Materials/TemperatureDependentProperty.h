#pragma once

#include "Ventrix/Attributes/Controls/CurveControl.h"

namespace Ventrix {

/// A material property: a constant times an optional multiplier curve over temperature (°C).
class TemperatureDependentProperty {
public:
    float baseValue = 0;
    int curveIndex = -1;                       ///< curve control giving the multiplier; -1 none
    const AttributeContext* context = nullptr; ///< holds the curve controls

    explicit TemperatureDependentProperty(float value) : baseValue(value) {}

    float value() const { return baseValue; }
    /// Safe inside loops over cells: the curve's controlling quantity is the one of the last `updateCurveInput`.
    float valueAt(float temperature) const { return curveIndex < 0 ? baseValue : curveValueAt(temperature); }
    /// Evaluates the controlling quantity of the curve, which shifts the temperature. Collective.
    void updateCurveInput();

    /// True for any index, even one that names no curve.
    bool hasCurve() const { return curveIndex != -1; }
    /// Null when the index names no curve.
    const Curve* curvePoints() const;
    /// Replaces the points of the property's curve control, which is added to `lists` when there is no index yet. The
    /// lists are handed in, where the property's project would be asked, because the model builder and the mixing of
    /// materials give a material its curve before any project holds it: asked of a project, that curve would be lost.
    void setCurvePoints(Curve points, AttributeLists& lists);

    bool equals(const TemperatureDependentProperty& other) const;
    bool differs(const TemperatureDependentProperty& other) const { return !equals(other); }
    /// Same curve, and values within `tolerance` of the larger one.
    bool nearlyEquals(const TemperatureDependentProperty& other, float tolerance) const;

protected:
    /// The heading, the value and the curve.
    void describeWithCurve(Record r, const std::string& label);

private:
    CurveControl* curveControl() const;
    float curveValueAt(float temperature) const;

    const CurveControl* sampledCurve_ = nullptr;
    CurveControl::Sample sample_;
};

/// J/(kg K)
class SpecificHeat : public TemperatureDependentProperty {
public:
    SpecificHeat() : TemperatureDependentProperty(1005.0f) {}
    void describe(Record r);
};

/// Laminar dynamic viscosity, Pa s.
class Viscosity : public TemperatureDependentProperty {
public:
    Viscosity() : TemperatureDependentProperty(1.84e-5f) {}
    void describe(Record r);
};

/// S/m
class ElectricalConductivity : public TemperatureDependentProperty {
public:
    ElectricalConductivity() : TemperatureDependentProperty(0.0f) {}
    void describe(Record r);
};

} // namespace Ventrix
