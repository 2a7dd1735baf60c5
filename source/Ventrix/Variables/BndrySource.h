#pragma once

#include "Ventrix/Attributes/RegionAttributeType.h"

namespace Ventrix {

class CurveControl;
class Region;
class ValueControl;
class Variable;

/// Ties a variable to a region whose attribute adds a term to that variable's equation.
struct BndrySource {
    Variable* variable = nullptr;
    Region* region = nullptr;
    float coefficient = 0; ///< 1e10 or more fixes the value
    float value = 0;
    CurveControl* curve = nullptr;                        ///< optional factor of the value
    ValueControl* control = nullptr;                      ///< optional factor of the value
    RegionAttributeType kind = RegionAttributeType::None; ///< the attribute that causes the term

    /// The value times the present factors of the curve and the control. Evaluate it outside loops over faces.
    float currentValue() const;
    /// Hands the record to its region, which calls the variable back with its own class.
    void apply();
    /// Compares coefficient, kind, the variables' names and the regions.
    bool equals(const BndrySource& other) const;
};

} // namespace Ventrix
