#pragma once

#include "Ventrix/Attributes/AttributeHistory.h"
#include "Ventrix/Attributes/RegionAttribute.h"

#include <vector>

namespace Ventrix {

/// One well-mixed mass of water that cooling units and heat exchangers warm and a chiller cools.
class ChilledWater final : public RegionAttribute {
public:
    static constexpr auto listType = RegionAttributeType::ChilledWater;

    int chillerCurve = 0;        ///< curve control: the heat that the chiller removes, W
    float systemMass = 0;        ///< kg
    float setPoint = 0;          ///< the lowest temperature, °C
    float systemTemperature = 0; ///< °C
    std::vector<int> acuIndices; ///< into the heats
    std::vector<int> hxIndices;  ///< into the heat exchangers

    ChilledWater() : RegionAttribute(listType, "ChilledWater") {}
    ChilledWater(const ChilledWater&) = delete;
    ChilledWater& operator=(const ChilledWater&) = delete;

    int settingsVersion() const override { return 3; }
    bool hasState() const override { return true; }
    bool equals(const RegionAttribute& other) const override;
    bool hasHistory() const override { return true; }
    using RegionAttribute::history;
    AttributeHistory* history() override { return &history_; }
    int historyItemCount(int version) const override { return version > 3 ? 1 : 0; }

    /// Advances the temperature over the time step that the heats and the heat exchangers have just ended.
    void update();
    void recordHistory();

protected:
    void describeSettings(Record r) override;
    void describeState(Record r) override;

private:
    AttributeHistory history_{1, this};
};

} // namespace Ventrix
