#pragma once

#include "Ventrix/Attributes/Controls/ControlVariable.h"
#include "Ventrix/Attributes/Controls/Curve.h"
#include "Ventrix/Attributes/RegionAttribute.h"

namespace Ventrix {

/// Which way the input entered the hysteresis band of a stepped curve. The values are stored in files.
enum class HysteresisState { OutsideBand = 0, Rising = 1, Falling = 2 };

/// A curve looked up at a controlling quantity: a schedule, a multiplier, a response or a performance curve.
class CurveControl : public RegionAttribute {
public:
    static constexpr auto listType = RegionAttributeType::CurveControl;

    CurveControl() : RegionAttribute(listType, "CurveControl") {}
    explicit CurveControl(Curve points) : CurveControl() { curve = std::move(points); }

    /// The value at the controlling quantity plus `offset`. Collective, and it advances the input's relaxation.
    float evaluate(float offset = 0.0f);

    /// What an evaluation takes from the project. For many offsets (one a cell, say) take it once with `sample`, then
    /// call `valueAt`, which is neither collective nor changes anything.
    struct Sample {
        float input = 0.0f;
        float multiplier = 1.0f;
    };
    Sample sample();
    float valueAt(Sample sample, float offset) const;
    /// The curve alone, with its ends, at that input.
    float curveValue(float input) const;
    /// The value with the controlling quantity as it was last measured: for writers, which one process runs alone.
    float valueWithoutMeasuring(float offset) const;

    int settingsVersion() const override { return 10; }
    bool hasState() const override { return true; }
    void commitStep() override;
    void setContext(const AttributeContext* context) override;
    int dllMultiplier() const override { return dllMultiplierIndex; }
    void setDllMultiplier(int valueControl) override { dllMultiplierIndex = valueControl; }
    bool equals(const RegionAttribute& other) const override;

    Curve curve;
    CurveEnds ends;
    ControlVariable controlVariable;
    float hysteresis = 0.0f; ///< width of the band below each vertical step; off unless positive
    int dllMultiplierIndex = -1;

    HysteresisState hysteresisState = HysteresisState::OutsideBand;
    float lastInput = 0.0f;

protected:
    void describeSettings(Record r) override;
    void describeState(Record r) override;

private:
    bool usesHysteresis() const;
    float averageOverTimeStep() const;
    void followHysteresis(float input);

    Curve hysteresisCurve_; ///< built on first use
};

/// The branch that a falling input follows: `curve` with each vertical step moved down by `hysteresis`.
Curve buildHysteresisCurve(const Curve& curve, float hysteresis);

} // namespace Ventrix
