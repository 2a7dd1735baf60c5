#pragma once

#include <iosfwd>

namespace Ventrix {

class ModelContext;

/// The project's relaxation of device resistances and of the flows that follow a curve.
struct FlowRelaxationSettings {
    bool deviceAdjust = false;
    bool deviceAutomatic = false;
    float deviceLinearRelaxation = 1;
    bool flowRateAdjust = false;
    float flowRateLinearRelaxation = 0.1f;

    /// Either block may be missing.
    void read(std::istream& in);
    void write(std::ostream& out) const;
    /// Hands the factors to the regions' attributes, and restrains the pressure where flows depend on it.
    void apply(ModelContext& model) const;
};

} // namespace Ventrix
