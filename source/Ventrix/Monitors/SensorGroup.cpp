#include "Ventrix/Monitors/SensorGroup.h"

#include "Ventrix/Monitors/Sensor.h"

#include <algorithm>
#include <cmath>
#include <istream>
#include <ostream>
#include <stdexcept>

namespace Ventrix {
namespace {

constexpr int groupVersion = 1;

// A member that names no sensor is refused, as a negative index is when it is read: the group's value would
// otherwise leave it out without a word, and a controller would follow a mean of fewer sensors than the model shows.
const Sensor& sensorOf(const SensorGroup::Member& member, const AttributeContext& context)
{
    const auto* sensor = context.find<Sensor>(member.sensorIndex);
    if (!sensor)
        throw std::runtime_error("Error reading SensorGroup! There is no sensor " + std::to_string(member.sensorIndex) +
                                 "\n");
    return *sensor;
}

/// The members are written on one line, but may be spread over several.
void readMembers(std::vector<SensorGroup::Member>& members, Record r)
{
    std::istream& in = r.in();
    std::string key;
    std::size_t count = 0;
    RecordText::readValue(in >> key, count);
    r.require(in && key == "Sensors=", "Error reading SensorGroup number of sensors\n");

    r.items(members, count, [&](SensorGroup::Member& member) {
        RecordText::readValue(in, member.sensorIndex);
        if (in && r.version() >= 1)
            RecordText::readValue(in, member.weight);
        r.require(in && member.sensorIndex >= 0, "Error reading SensorGroup sensors\n");
    });
    if (!in.eof())
        r.readWholeLine();
}

void writeMembers(const std::vector<SensorGroup::Member>& members, Record r)
{
    r.keyed("Sensors=", "", members.size());
    if (members.empty())
        return;
    std::ostream& out = r.out() << "     ";
    for (const SensorGroup::Member& member : members) {
        RecordText::writeValue(out << ' ', member.sensorIndex);
        RecordText::writeValue(out << ' ', member.weight);
    }
    out << '\n';
}

} // namespace

float SensorGroup::value(const AttributeContext& context) const
{
    float sum = 0.0f;
    float weight = 0.0f;
    float absoluteWeight = 0.0f;
    float minimum = 1e10f;
    float maximum = -1e10f;
    for (const Member& member : members) {
        const float reading = sensorOf(member, context).currentValue;
        if (reading == Sensor::noValue)
            continue;
        sum += member.weight * reading;
        weight += member.weight;
        absoluteWeight += std::abs(member.weight);
        minimum = std::min(minimum, reading);
        maximum = std::max(maximum, reading);
    }
    const bool weightsCancel = !(absoluteWeight > 1e-10f && std::abs(weight / absoluteWeight) > 1e-4f);

    switch (valueType) {
    case ValueType::Average: return weightsCancel ? sum : sum / weight;
    case ValueType::Minimum: return minimum;
    case ValueType::Maximum: return maximum;
    }
    return 0.0f;
}

bool SensorGroup::measuresOneVariable(const AttributeContext& context) const
{
    return std::ranges::all_of(members, [&](const Member& member) {
        return sensorOf(member, context).variableName == sensorOf(members.front(), context).variableName;
    });
}

void SensorGroup::checkMembers(const AttributeContext& context) const
{
    for (const Member& member : members)
        sensorOf(member, context);
}

void SensorGroup::describe(Record r, int versionLineSince)
{
    r = r.indented(4).withTrailingBlank();
    int version = groupVersion;
    r.since(versionLineSince).named("SensorGroupVersion=", "SensorGroup version number", version);
    r.keyed("SensorValueType=", "SensorGroup value type", valueType);
    if (r.reading())
        readMembers(members, r.withVersion(version));
    else if (r.writing())
        writeMembers(members, r);
}

} // namespace Ventrix
