#pragma once

#include "Ventrix/Attributes/Record.h"

#include <span>

namespace Ventrix {

class AttributeContext;
class Region;

/// The project's relaxation of device resistances and of the flows that follow a curve.
struct FlowRelaxationSettings {
    bool deviceAdjust = false;
    bool deviceAutomatic = false;
    float deviceLinearRelaxation = 1;
    bool flowRateAdjust = false;
    float flowRateLinearRelaxation = 0.1f;

    /// Either block may be missing.
    void describe(Record r);
    void read(std::istream& in) { readRecord(*this, in); }
    void write(std::ostream& out) const { writeRecord(*this, out); }
    /// Hands the factors to the regions' attributes, and restrains the pressure where flows depend on it.
    void apply(const AttributeContext& context, std::span<Region* const> regions) const;
};

} // namespace Ventrix
