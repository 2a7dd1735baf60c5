#include "Ventrix/Exchange/Views/SolverData.h"

#include "Ventrix/Exchange/Model/ValueAttribute.h"

#include <stdexcept>
#include <string>

namespace SolverInterface {
namespace {

using SolverExchange::Model::Chronology;

void copyEntry(Chronology& value, int from, Indexes to)
{
    for (const int index : to)
        value.copyEntry(from, index);
}

void advanceBeforeHandler(Chronology& value, SolverEvent event, bool firstIteration)
{
    using namespace ValueIndex;
    if (startsRun(event))
        copyEntry(value, Initial, {Final, TimeStepStart, IterationStart});
    else if (event == SolverEvent::IterationStart)
        copyEntry(value, Current, {IterationStart});
    else if (event == SolverEvent::TimeStepStart)
        copyEntry(value, Current, {IterationStart, TimeStepStart});
    else if (firstIteration && (event == SolverEvent::IterationEnd || event == SolverEvent::TimeStepEnd))
        copyEntry(value, IterationStart, {TimeStepStart});
}

void advanceAfterHandler(Chronology& value, SolverEvent event)
{
    using namespace ValueIndex;
    if (startsRun(event) && value.entriesDiffer(Current, Initial))
        copyEntry(value, Current, {Initial, Final, TimeStepStart, IterationStart});
    else if (endsRun(event))
        copyEntry(value, Current, {Final});
}

} // namespace

void advanceModelData(const EntityCollection& entities, SolverEvent event, Phase phase, bool firstIteration)
{
    entities.walk([&](Attribute& attribute) {
        Chronology* value = attribute.chronology();
        if (value && phase == Phase::BeforeHandler)
            advanceBeforeHandler(*value, event, firstIteration);
        else if (value)
            advanceAfterHandler(*value, event);
    });
}

std::string solverDataTypeName(SolverDataType type)
{
    switch (type) {
    case SolverDataType::Project: return "Project";
    case SolverDataType::Controller: return "Controller";
    case SolverDataType::Sensor: return "Sensor";
    case SolverDataType::ACUCooling: return "ACUCooling";
    case SolverDataType::HeatExchanger: return "HeatExchanger";
    case SolverDataType::CurveControl: return "CurveControl";
    case SolverDataType::ValueControl: return "ValueControl";
    case SolverDataType::Environment: return "Environment";
    case SolverDataType::FaceRegion: return "FaceRegion";
    case SolverDataType::VolumeRegion: return "VolumeRegion";
    }
    // An id outside the table names no kind of solver data: a fault of the file that holds it, which is refused.
    throw std::logic_error("Unknown solver data type " + std::to_string(static_cast<int>(type)) +
                           ": the solver exchange file is damaged or was written for another solver");
}

void SolverDataAbstract::onEvent(SolverEvent event, Phase phase)
{
    switch (event) {
    case SolverEvent::Initialize:
    case SolverEvent::Continue: return onStart(phase, event == SolverEvent::Continue);
    case SolverEvent::IterationStart:
    case SolverEvent::TimeStepStart: return onStepStart(phase);
    case SolverEvent::IterationEnd:
    case SolverEvent::TimeStepEnd: return onStepEnd(phase);
    case SolverEvent::ControllerUpdate: return onControllerUpdate(phase);
    case SolverEvent::Cancelled:
    case SolverEvent::Finished: return onFinish(phase, event == SolverEvent::Cancelled);
    case SolverEvent::Error: return onError(phase);
    default: return;
    }
}

void Slot::write(float value, Indexes indexes) const
{
    for (const int index : attribute_ ? indexes : Indexes())
        attribute_->setFloat(value, {}, index, false);
}

void Slot::write(int value, Indexes indexes) const
{
    for (const int index : attribute_ ? indexes : Indexes())
        attribute_->setInt(value, {}, index, false);
}

void Slot::write(bool value, Indexes indexes) const
{
    for (const int index : attribute_ ? indexes : Indexes())
        attribute_->setBool(value, {}, index, false);
}

bool Slot::take(float& target, int index) const
{
    if (attribute_)
        target = attribute_->getFloat(index, false);
    return attribute_;
}

bool Slot::take(int& target) const
{
    if (attribute_)
        target = attribute_->getInt(ValueIndex::Current, false);
    return attribute_;
}

bool Slot::take(bool& target) const
{
    if (attribute_)
        target = attribute_->getBool(ValueIndex::Current, false);
    return attribute_;
}

} // namespace SolverInterface
