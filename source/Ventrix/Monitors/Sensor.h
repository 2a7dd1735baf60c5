#pragma once

#include "Ventrix/Attributes/AttributeHistory.h"
#include "Ventrix/Attributes/RegionAttribute.h"
#include "Ventrix/Monitors/SensorGroup.h"

#include <limits>
#include <optional>

namespace Ventrix {

/// What a sensor measures. The values are stored in files.
enum class SensorDataType {
    Cell = 0,
    FirstFaceGroup = 1, ///< the mean over the first face group of an object
    SecondFaceGroup = 2,
    RegionAverage = 3,
    AttributeResult = 4,
    External = 5, ///< nothing: the value is set from outside
    Group = 6
};

/// Where a sensor takes its readings: the solution over the region that it is attached to. Collective.
class SensorSite {
public:
    /// Whether the quantity that the sensor names is solved for.
    virtual bool hasVariable(Sensor& sensor) const = 0;
    /// The value at the sensor's cell, or its mean over the region or a face group.
    virtual float fieldValue(Sensor& sensor) const = 0;
    /// The region's own attribute of that type, or null.
    virtual const RegionAttribute* attribute(RegionAttributeType type) const = 0;

protected:
    ~SensorSite() = default;
};

/// Measures one quantity of the solution once an outer iteration, for controllers, histories and the stop tests.
class Sensor : public RegionAttribute {
public:
    static constexpr auto listType = RegionAttributeType::Sensor;
    static constexpr float noValue = std::numeric_limits<float>::lowest();

    Sensor() : RegionAttribute(listType, "Sensor") {}
    Sensor(const Sensor&) = delete;
    Sensor& operator=(const Sensor&) = delete;

    /// Collective: every process measures the same sensors in the same order, group sensors after all others.
    void measure(Region& region);
    /// Also appends the value to the history, when that is on.
    void measureAndRecord(Region& region);
    void measure(const SensorSite& site);
    void measureAndRecord(const SensorSite& site);

    int settingsVersion() const override { return 10; }
    bool hasState() const override { return true; }
    void resolveReferences() override;
    bool equals(const RegionAttribute& other) const override;
    bool hasHistory() const override { return true; }
    using RegionAttribute::history;
    AttributeHistory* history() override { return &history_; }
    int historyItemCount(int version) const override { return version < 4 ? 0 : history_.itemCount(); }
    void saveState(const Renumbering& renumbering) override;
    void restoreState() override;
    void remapState(const Refinement& refinement) override;

    SensorDataType dataType = SensorDataType::Cell;
    int averageType = 1; ///< the weighting of a region mean: 0 area or volume, 1 flow, 2 heat flow, 3 a plain sum
    std::string variableName = "Temperature";
    std::array<float, 3> location{}; ///< m; only for the record, `cellIndex` is what is measured
    int cellIndex = -1;
    int referenceSensorIndex = -1; ///< a sensor whose value is subtracted
    RegionAttributeType resultType = RegionAttributeType::None;
    int resultIndex = -1;
    SensorGroup sensorGroup;
    bool solutionTermination = false;
    bool transientTermination = false;

    float currentValue = 0.0f;
    /// The measured variable, looked up by the site at the first measurement.
    std::optional<const Variable*> variable;

protected:
    void describeSettings(Record r) override;
    void describeState(Record r) override;

private:
    std::optional<float> reading(const SensorSite& site);
    void subtractReference(Sensor& reference, const SensorSite& site, std::optional<float> newReading);
    void refuseReferenceCycle() const;

    AttributeHistory history_{1, this};
    std::optional<int> initialCellIndex_; ///< before the first renumbering
    /// The last reading before and after the reference was subtracted.
    std::optional<float> absoluteValue_;
    std::optional<float> relativeValue_;
};

} // namespace Ventrix
