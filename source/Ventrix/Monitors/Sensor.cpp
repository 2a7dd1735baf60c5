#include "Ventrix/Monitors/Sensor.h"

#include "Ventrix/Attributes/AttributeLists.h"

#include <stdexcept>

namespace Ventrix {

/// None where the sensor keeps the value that it has.
std::optional<float> Sensor::reading(const SensorSite& site)
{
    if (!site.hasVariable(*this))
        return std::nullopt;
    switch (dataType) {
    case SensorDataType::Cell:
    case SensorDataType::FirstFaceGroup:
    case SensorDataType::SecondFaceGroup:
    case SensorDataType::RegionAverage: return site.fieldValue(*this);
    case SensorDataType::AttributeResult:
        if (const RegionAttribute* source = site.attribute(resultType))
            return static_cast<float>(source->resultValue(resultIndex));
        break;
    case SensorDataType::Group:
        if (context())
            return sensorGroup.value(*context());
        break;
    case SensorDataType::External: break;
    }
    return std::nullopt;
}

void Sensor::measure(const SensorSite& site)
{
    const std::optional<float> newReading = reading(site);
    if (auto* reference = find<Sensor>(referenceSensorIndex))
        subtractReference(*reference, site, newReading);
    else if (newReading)
        currentValue = *newReading;
}

void Sensor::subtractReference(Sensor& reference, const SensorSite& site, std::optional<float> newReading)
{
    refuseReferenceCycle();
    reference.measureAndRecord(site);

    // A sensor that is not measured still holds the last difference, unless it was set from outside since.
    if (newReading)
        absoluteValue_ = newReading;
    else if (relativeValue_ != currentValue)
        absoluteValue_ = currentValue;
    else if (!absoluteValue_ && reference.currentValue != noValue) // only the difference survives a restart
        absoluteValue_ = currentValue + reference.currentValue;

    const bool complete = absoluteValue_.value_or(noValue) != noValue && reference.currentValue != noValue;
    currentValue = complete ? *absoluteValue_ - reference.currentValue : noValue;
    relativeValue_ = currentValue;
}

void Sensor::measureAndRecord(const SensorSite& site)
{
    measure(site);
    if (history_.active)
        history_.recordAll(currentValue);
}

// Sensors whose references lead back to one of them are refused: each measurement measures its reference first, and
// a cycle would never end.
void Sensor::refuseReferenceCycle() const
{
    int remaining = context()->attributes().count(listType);
    for (const Sensor* sensor = this; sensor; sensor = find<Sensor>(sensor->referenceSensorIndex))
        if (remaining-- == 0)
            throw std::runtime_error("The reference sensors of sensor " + name + " form a cycle!\n");
}

void Sensor::resolveReferences()
{
    if (!context())
        return;
    sensorGroup.checkMembers(*context());
    refuseReferenceCycle();
}

bool Sensor::equals(const RegionAttribute& other) const
{
    return sameMembers(*this, other, &Sensor::dataType, &Sensor::averageType, &Sensor::variableName, &Sensor::cellIndex,
                       &Sensor::location, &Sensor::referenceSensorIndex) &&
           (dataType != SensorDataType::AttributeResult ||
            sameMembers(*this, other, &Sensor::resultType, &Sensor::resultIndex)) &&
           RegionAttribute::equals(other);
}

void Sensor::saveState(const Renumbering& renumbering)
{
    if (!initialCellIndex_)
        initialCellIndex_ = cellIndex;
    // Only the process that owns the cell measures it; a copy in a halo may be out of date.
    const std::span<const int> map = renumbering.interiorCells;
    if (*initialCellIndex_ >= 0)
        cellIndex = *initialCellIndex_ < std::ssize(map) ? map[*initialCellIndex_] : -1;
}

void Sensor::restoreState()
{
    cellIndex = initialCellIndex_.value_or(cellIndex);
    initialCellIndex_.reset();
}

void Sensor::remapState(const Refinement& refinement)
{
    const std::span<const int> children = refinement.cells.childrenOf(cellIndex);
    cellIndex = children.empty() ? -1 : children.front();
}

void Sensor::describeSettings(Record r)
{
    constexpr const char* variableNameError = "Error reading sensor variable name!\n";

    r.name(name, "Error reading sensor object name!\n");
    describeRegionId(r.since(6));
    history_.describeStatus(r.since(2));
    r.scanned("", "Error reading sensor data type!\n", dataType);
    r.since(1).scanned("", "Error reading sensor average type!\n", averageType);
    r.since(1).scanned("", variableNameError, restOfLine(variableName));
    r.require(!variableName.empty(), variableNameError);
    r.heading("Location");
    for (float& coordinate : location)
        r.scanned("", "Error reading sensor location!\n", coordinate);
    r.since(3).scanned("", "Error reading cell index!\n", cellIndex);
    r.since(4).scanned("", "Error reading whether sensor is used for solution termination!\n",
                       zeroOrOne(solutionTermination));
    r.since(9).scanned("", "Error reading whether sensor is used for transient solution termination!\n",
                       zeroOrOne(transientTermination));
    r.since(6).named("AttributeResultType=", "Sensor result attribute type", resultType);
    r.require(static_cast<int>(resultType) >= 0, "Error reading Sensor result attribute type\n");
    r.since(6).named("AttributeResultIndex=", "Sensor result attribute index", resultIndex);
    r.since(7).named("ReferenceSensorIndex=", "Sensor reference sensor index", referenceSensorIndex);
    r.since(8).named("CurrentValue=", "Sensor current value", currentValue);
    describeRegionId(r.between(5, 5));
    sensorGroup.describe(r.since(10));
    if (r.reading())
        history_.itemNames.front() = variableName;
}

void Sensor::describeState(Record r)
{
    r.title(name);
    r.scanned("CurrentValue=", "Error reading sensor value!\n", currentValue);
    if (r.reading()) {
        absoluteValue_.reset();
        relativeValue_ = currentValue;
    }
}

} // namespace Ventrix
