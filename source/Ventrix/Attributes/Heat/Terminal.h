#pragma once

#include "Ventrix/Attributes/Float3.h"
#include "Ventrix/Attributes/RegionAttribute.h"

namespace Ventrix {

/// How a terminal surface reports its convective heat transfer.
class Terminal final : public RegionAttribute {
public:
    static constexpr auto listType = RegionAttributeType::Terminal;

    /// Where the free-stream temperature is taken. The values are stored in files.
    enum class FreeStream { Default = 0, GivenValue = 1, AtDistance = 2, AtPoint = 3 };

    FreeStream freeStreamTemperatureOption = FreeStream::Default;
    bool includeHeatConduction = false;
    float areaCorrectionFactor = 1;
    float localFreeStreamTemperature = 20; ///< °C
    float distanceFromSurface = 0;         ///< m
    Float3 freeStreamLocation{};           ///< m

    Terminal();

    bool equals(const RegionAttribute& other) const override;
    int settingsVersion() const override { return 2; }

protected:
    void describeSettings(Record r) override;
};

} // namespace Ventrix
