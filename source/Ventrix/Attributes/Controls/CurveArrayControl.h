#pragma once

#include "Ventrix/Attributes/Controls/ControlVariable.h"
#include "Ventrix/Attributes/Controls/Curve.h"
#include "Ventrix/Attributes/RegionAttribute.h"

namespace Ventrix {

/// A table of two variables: one quantity blends between neighbouring curves, the other is their input.
class CurveArrayControl : public RegionAttribute {
public:
    static constexpr auto listType = RegionAttributeType::CurveArrayControl;

    struct LabelledCurve {
        float arrayValue = 0.0f;
        Curve curve;
    };

    CurveArrayControl() : RegionAttribute(listType, "CurveArrayControl") {}

    /// `offset` is added to the array variable. Collective.
    float evaluate(float offset = 0.0f);
    /// Whether the two differ only in their ordinates and regions, so that their curves can be added.
    bool sameCurvesAs(const CurveArrayControl* other) const;

    int settingsVersion() const override { return 10; }
    bool hasState() const override { return true; }
    void setContext(const AttributeContext* context) override;
    int dllMultiplier() const override { return dllMultiplierIndex; }
    void setDllMultiplier(int valueControl) override { dllMultiplierIndex = valueControl; }
    bool equals(const RegionAttribute& other) const override;

    std::vector<LabelledCurve> curves; ///< by ascending array value
    CurveEnds ends;
    ControlVariable arrayVariable;
    ControlVariable curveVariable;
    int dllMultiplierIndex = -1;

    float lastArrayInput = 0.0f;
    float lastCurveInput = 0.0f;

protected:
    void describeSettings(Record r) override;
    void describeState(Record r) override;
};

} // namespace Ventrix
