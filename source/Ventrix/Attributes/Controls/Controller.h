#pragma once

#include "Ventrix/Attributes/AttributeHistory.h"
#include "Ventrix/Attributes/Controls/GenericController.h"
#include "Ventrix/Attributes/RegionAttribute.h"
#include "Ventrix/Monitors/SensorGroup.h"

#include <map>
#include <utility>

namespace Ventrix {

/// Closes a feedback loop: reads sensors and moves `currentOutput`, which the attributes it drives map to a setting.
class Controller : public RegionAttribute, public ControlSystems::GenericController<float, SensorGroup> {
public:
    static constexpr auto listType = RegionAttributeType::Controller;

    /// How strongly one driven attribute moves the process value, and its weight among those of its type.
    struct GainEstimate {
        float gain = 0.0f;
        float weight = 0.0f;
    };

    Controller() : RegionAttribute(listType, "Controller") {}
    Controller(const Controller&) = delete;
    Controller& operator=(const Controller&) = delete;

    /// One step of the control law, once an outer iteration.
    void updateOutput();
    void setGainEstimate(const RegionAttribute& driven, float gain, float weight);
    /// The largest, over the types of driven attribute, of their weighted mean gain; never negative.
    float processGainInput() const;
    /// Whether the sensors within each of the two groups measure the same variable.
    bool sensorTypesCompatible() const;

    int settingsVersion() const override { return 32; }
    bool hasState() const override { return true; }
    void commitStep() override { startStep(); }
    void resolveReferences() override;
    bool hasHistory() const override { return true; }
    using RegionAttribute::history;
    AttributeHistory* history() override { return &history_; }
    int historyItemCount(int version) const override;

    /// By type code and index of the driven attribute.
    std::map<std::pair<RegionAttributeType, int>, GainEstimate> gainEstimates;

protected:
    void describeSettings(Record r) override;
    void describeState(Record r) override;

private:
    AttributeHistory history_{2, this}; ///< the output in per cent, and the error
};

} // namespace Ventrix
