#pragma once

#include "Ventrix/Attributes/Controls/ValueControl.h"

namespace Ventrix {

/// A relative humidity in per cent. Converted, it is the factor that takes the humidity of an environment to the
/// vapour mass fraction at that relative humidity.
class RHValueControl : public ValueControl {
public:
    ValueControlType controlType() const override { return ValueControlType::RH; }

    int environmentIndex = -1;

protected:
    void describeSettings(Record r) override;
    float convertedValue() const override;
};

} // namespace Ventrix
