#pragma once

#include "Ventrix/Attributes/Record.h"

#include <string>
#include <vector>

namespace Ventrix {

class AttributeContext;

/// One term of a controlling quantity: the value of a variable over a region.
struct ControlEntry {
    int regionIndex = -1;
    float weight = 0.0f;
    float parameter = 0.0f;   ///< for "MaxPressure": the fraction of the region that lies below the averaged part
    std::string variableName; ///< a solved variable, or "MaxPressure", "[Exact|Inline]TotalPressure"
};

/// Where a controlling quantity comes from. The values are stored in files; any other gives the fixed component.
enum class LookupType { RegionValues = 0, Time = 1, Fixed = 2, TimeInterval = 3 };

/// The input of a curve: a fixed component plus either a weighted sum of region values or the time, under-relaxed from
/// one evaluation to the next.
class ControlVariable {
public:
    /// Whether the owner lets the quantity follow the time; if not, a time look-up gives the fixed component alone.
    enum class Clock { Ignored, Followed };

    void link(const AttributeContext* context, Clock clock);

    /// Relaxed, which advances the relaxation; or `exact`: unrelaxed, with "Pressure" taken as the exact total
    /// pressure. Collective, so evaluate it outside loops over cells and faces.
    float currentValue(bool exact = false);

    /// Compares the regions, weights and names of the entries, and nothing else.
    bool differs(const ControlVariable& other) const;
    bool sameVariableNames(const ControlVariable& other) const;
    bool sameRegions(const ControlVariable& other) const;

    void describe(Record r);

    LookupType lookupType = LookupType::RegionValues;
    float fixedComponent = 0.0f;
    std::vector<ControlEntry> entries;
    float underRelaxation = 0.5f; ///< weight of the new value
    bool havePreviousValue = false;
    float previousValue = 0.0f;

private:
    float unrelaxedValue(bool exact) const;

    const AttributeContext* context_ = nullptr;
    Clock clock_ = Clock::Ignored;
    bool relaxationStarted_ = false;
};

} // namespace Ventrix
