#pragma once

#include "Ventrix/Attributes/RegionAttribute.h"

namespace Ventrix {

/// Closes a region to the flow.
class Blockage final : public RegionAttribute {
public:
    static constexpr auto listType = RegionAttributeType::Blockage;

    Blockage();

    int settingsVersion() const override { return 2; }

protected:
    void describeSettings(Record r) override;
};

} // namespace Ventrix
