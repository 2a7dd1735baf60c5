#pragma once

#include "Ventrix/Attributes/Record.h"

#include <vector>

namespace Ventrix {

class AttributeContext;
class Sensor;

/// Several sensors read as one.
struct SensorGroup {
    /// The values are stored in files; any other reads 0.
    enum class ValueType { Average = 0, Minimum = 1, Maximum = 2 };

    struct Member {
        int sensorIndex = -1;
        float weight = 1.0f;
    };

    /// Sensors without a value are left out. Weights that cancel give the weighted sum: a difference of readings.
    float value(const AttributeContext& context) const;
    bool measuresOneVariable(const AttributeContext& context) const;
    /// Throws unless every member names a sensor. Owners call it from `resolveReferences`.
    void checkMembers(const AttributeContext& context) const;

    /// The group's block, beginning with the line of its own version, which the owner's record has from version
    /// `versionLineSince` on.
    void describe(Record r, int versionLineSince = 0);

    ValueType valueType = ValueType::Average;
    std::vector<Member> members;
};

} // namespace Ventrix
