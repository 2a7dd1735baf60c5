#pragma once

#include "Ventrix/Attributes/Record.h"

namespace Ventrix {

class AttributeContext;

/// The power that a fan draws at a flow.
struct FanPowerModel {
    /// The values are stored in files; any other gives the rated power.
    enum class Type { Rated = 0, PowerLaw = 1, Curve = 3 };

    Type type = Type::Rated;
    float ratedPower = 0;    ///< W
    float referenceFlow = 0; ///< W/K; unless positive, every flow counts as the rated one
    float exponent = 1;
    int curve = -1;             ///< curve control: W over the flow ratio
    float referenceDensity = 0; ///< kg/m³; only carried along

    /// W, at a heat capacity flow in W/K.
    float power(float flow, const AttributeContext* context) const;
    void describe(Record r);
    /// Leaves out the reference density.
    bool operator==(const FanPowerModel& other) const;
};

} // namespace Ventrix
