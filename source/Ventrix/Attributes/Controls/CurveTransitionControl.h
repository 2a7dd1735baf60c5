#pragma once

#include "Ventrix/Attributes/Controls/ControlVariable.h"
#include "Ventrix/Attributes/Controls/Curve.h"
#include "Ventrix/Attributes/Controls/TransitionTable.h"
#include "Ventrix/Attributes/RegionAttribute.h"

namespace Ventrix {

/// A multiplier from one of several curves, which take over from each other as the input crosses thresholds.
class CurveTransitionControl : public RegionAttribute {
public:
    static constexpr auto listType = RegionAttributeType::CurveTransitionControl;

    CurveTransitionControl() : RegionAttribute(listType, "CurveTransitionControl") {}

    /// Moves the table to the controlling quantity plus `offset`, and looks that up on the current curve. Collective.
    float evaluate(float offset = 0.0f);

    int settingsVersion() const override { return 10; }
    bool hasState() const override { return true; }
    void setContext(const AttributeContext* context) override;
    bool equals(const RegionAttribute& other) const override;

    std::vector<Curve> curves; ///< one for each state of the table
    CurveEnds ends;
    ControlVariable controlVariable;
    TransitionTable table;

    bool initialised = false; ///< `lastInput` holds a value
    float lastInput = 0.0f;

protected:
    void describeSettings(Record r) override;
    void describeState(Record r) override;

private:
    bool namesCurve(int state) const;
};

} // namespace Ventrix
