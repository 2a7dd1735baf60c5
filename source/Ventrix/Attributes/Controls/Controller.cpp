#include "Ventrix/Attributes/Controls/Controller.h"

#include "Ventrix/Settings/ProjectSettings.h"

#include <stdexcept>

namespace Ventrix {
namespace {

/// From this version on, a sensor group's block begins with its own version.
constexpr int groupVersionLineSince = 29;

void describeCurrentValues(Controller& controller, Record r)
{
    r.since(2).keyed("CurrentError=", "controller current error", controller.currentError);
    r.since(2).keyed("CurrentGain=", "controller current gain", controller.currentGain);
    r.since(2).keyed("CurrentOutput=", "controller current output", controller.currentOutput);
    r.since(32).keyed("SetPoint=", "controller set point", controller.setPoint);
}

void describeLimit(Controller& controller, Record r)
{
    r.keyed("LimitValue=", "controller limit value", controller.limitValue);
    r.keyed("LimitIsReverseActing=", "controller limit action", yesNo(controller.limitIsReverseActing));
    r.keyed("LimitIsLowerValue=", "controller limit side", yesNo(controller.limitIsLowerValue));
    controller.limitSensors.describe(r, groupVersionLineSince);
}

} // namespace

void Controller::updateOutput()
{
    if (!context())
        throw std::logic_error("Controller " + name + " belongs to no project");
    const AttributeContext& project = *context();

    Reading reading;
    reading.processValue = controlSensors.value(project);
    reading.gain = manualGainUpdate ? 0.0f : processGainInput();
    reading.newStep = project.isNewStep();
    if (hasLimitSensors)
        reading.limitValue = limitSensors.value(project);
    if (project.isTransient()) {
        // A step that is shorter than the response time corrects only its share of the error.
        const auto dt = static_cast<float>(project.timeStep());
        reading.stepFactor = dt / std::max(dt, project.settings().acuResponseTime);
    }
    update(reading);

    history_.values[0].push_back(currentOutput * 100.0f);
    history_.values[1].push_back(currentError);
}

void Controller::setGainEstimate(const RegionAttribute& driven, float gain, float weight)
{
    gainEstimates[{driven.typeCode, driven.index}] = {gain, weight};
}

float Controller::processGainInput() const
{
    float largest = 0.0f;
    // The map is ordered by type first, so the entries of one type stand together.
    for (auto entry = gainEstimates.begin(); entry != gainEstimates.end();) {
        const RegionAttributeType type = entry->first.first;
        float weightedGain = 0.0f;
        float weight = 0.0f;
        for (; entry != gainEstimates.end() && entry->first.first == type; ++entry) {
            weightedGain += entry->second.gain * entry->second.weight;
            weight += entry->second.weight;
        }
        largest = std::max(largest, weight > 0.0f ? weightedGain / weight : weightedGain);
    }
    return largest;
}

bool Controller::sensorTypesCompatible() const
{
    return !context() ||
           (controlSensors.measuresOneVariable(*context()) && limitSensors.measuresOneVariable(*context()));
}

void Controller::resolveReferences()
{
    if (!context())
        return;
    controlSensors.checkMembers(*context());
    limitSensors.checkMembers(*context());
}

int Controller::historyItemCount(int version) const
{
    return version < 2 ? 0 : version == 2 ? 1 : 2;
}

void Controller::describeSettings(Record r)
{
    r.name(name, "Error reading controller object name!\n");
    describeRegionId(r.since(14));
    history_.describeStatus(r.since(3));

    const Record law = r.withTrailingBlank();
    law.since(5).keyed("ControllerAction=", "controller action", WordFlag{reverseActing, "Reverse", "Direct"});
    law.keyed("SetPoint=", "controller set point", setPoint);
    law.keyed("DeadBand=", "controller dead band", deadBand);
    law.since(7).keyed("GainScalingFactor=", "controller gain scaling factor", gainScalingFactor);
    law.since(4).keyed("SmoothingFactor=", "controller smoothing factor", smoothingFactor);
    controlSensors.describe(law, groupVersionLineSince);
    describeCurrentValues(*this, law);
    if (r.reading())
        previousOutput = currentOutput;

    if (law.since(10).keyed("HasLimitSensors=", "controller limit status", yesNo(hasLimitSensors)) && hasLimitSensors)
        describeLimit(*this, law);
    law.since(30).keyed("ManualUpdate=", "controller manual update", yesNo(manualUpdate));
    law.since(31).keyed("ManualGainUpdate=", "controller manual gain update", yesNo(manualGainUpdate));
    describeRegionId(r.between(13, 13));
}

void Controller::describeState(Record r)
{
    describeCurrentValues(*this, r.withTrailingBlank());
}

} // namespace Ventrix
