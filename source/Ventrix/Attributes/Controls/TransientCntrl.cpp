#include "Ventrix/Attributes/Controls/TransientCntrl.h"

#include "Foundation/Maths/NearlyEqual.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace Ventrix {
namespace {

/// Keeps every step number, and the one after the last, within an int.
constexpr double maxStepCount = std::numeric_limits<int>::max() / 2;

bool givesSchedule(double totalTime, double timeStep)
{
    return timeStep > 0.0 && totalTime >= timeStep && totalTime / timeStep < maxStepCount;
}

} // namespace

bool TransientCntrl::Step::*TransientCntrl::flagOf(StepOutput output)
{
    return output == StepOutput::FlowField ? &Step::flowField : &Step::objectResults;
}

bool TransientCntrl::isInRun(int step) const
{
    return !finished_ && step >= std::max(firstStep_, 0) && step <= GetLastTimeStep();
}

double TransientCntrl::GetTime(int step) const
{
    return steps_[std::clamp(step, 0, GetLastTimeStep())].time;
}

double TransientCntrl::GetTotalTime() const
{
    return steps_.size() >= 2 ? steps_.back().time : 0.0;
}

double TransientCntrl::GetTimeStep() const
{
    const int step = std::min(currentStep_, GetLastTimeStep());
    return step < 1 ? 1.0 : steps_[step].time - steps_[step - 1].time;
}

bool TransientCntrl::IsMarkedFor(StepOutput output, int step) const
{
    return step >= 0 && step <= GetLastTimeStep() && steps_[step].*flagOf(output);
}

std::vector<TransientCntrl::OutputTime> TransientCntrl::GetOutputTimes(StepOutput output) const
{
    std::vector<OutputTime> outputs;
    for (int step = 0; step <= GetLastTimeStep(); ++step)
        if (steps_[step].*flagOf(output))
            outputs.push_back({step, steps_[step].time});
    return outputs;
}

int TransientCntrl::GetLastFlowFieldOutputStep() const
{
    for (int step = std::clamp(currentStep_, 0, GetLastTimeStep() + 1) - 1; step >= 0; --step)
        if (steps_[step].flowField)
            return step;
    return -1;
}

int TransientCntrl::GetNearestFlowFieldOutputStep(double time) const
{
    const std::vector<OutputTime> outputs = GetFlowFieldOutputTimes();
    if (!transient_ || !(time >= 0.0) || outputs.empty())
        return -1;
    for (std::size_t i = 0; i + 1 < outputs.size(); ++i)
        if (time < (outputs[i].time + outputs[i + 1].time) * 0.5)
            return outputs[i].step;
    return outputs.back().step;
}

int TransientCntrl::GetFirstStepAfter(double time) const
{
    constexpr double sameTimeTolerance = 1e-12;
    for (int step = 0; step <= GetLastTimeStep(); ++step)
        if (steps_[step].time > time && !Utilities::nearlyEqual(steps_[step].time, time, sameTimeTolerance))
            return step;
    return -1;
}

void TransientCntrl::Init()
{
    finished_ = false;
    firstStep_ = currentStep_;
}

void TransientCntrl::Advance()
{
    if (HasMoreSteps())
        ++currentStep_;
}

void TransientCntrl::SetOutput(StepOutput output, int step, bool save)
{
    if (step >= 0 && step <= GetLastTimeStep())
        steps_[step].*flagOf(output) = save;
}

void TransientCntrl::SetOutputsAt(int step)
{
    SetOutput(StepOutput::FlowField, step, true);
    SetOutput(StepOutput::ObjectResults, step, true);
}

void TransientCntrl::SetOutputInterval(StepOutput output, int n)
{
    if (n <= 0)
        throw std::runtime_error("Wrong value for output interval!\n");
    for (int step = GetLastTimeStep(); step > currentStep_ && step >= 0; --step)
        SetOutput(output, step, step % n == 0);
}

void TransientCntrl::SetOutputIntervalTime(StepOutput output, double interval)
{
    const double steps = interval / GetTimeStep();
    const bool usable = steps > -1.0; // false for NaN too
    SetOutputInterval(output, usable ? static_cast<int>(std::clamp(std::round(steps), 1.0, maxStepCount)) : 0);
}

void TransientCntrl::SetTimes(const std::vector<double>& times)
{
    constexpr double shortestStep = 1e-23f; // s

    if (times.empty())
        throw std::runtime_error("Error reading time distribution header!\n");
    for (std::size_t i = 1; i < times.size(); ++i) {
        const double length = times[i] - times[i - 1];
        // A time that is no number is refused with the rest: a step of no length would stop no loop over times.
        if (!(length >= shortestStep))
            throw std::runtime_error("Error in time distribution. Time step too small - " + std::to_string(length) +
                                     "s at " + std::to_string(times[i]) + "s\n");
    }
    steps_.clear();
    for (const double time : times)
        steps_.push_back({time});
}

void TransientCntrl::extendUniformly(int fromStep, double timeStep, double totalTime)
{
    const double start = steps_[fromStep].time;
    int count = static_cast<int>((totalTime - start) / timeStep);
    if (totalTime - 0.1 * timeStep > count * timeStep + start)
        ++count;
    steps_.resize(static_cast<std::size_t>(fromStep) + count + 1);
    for (int k = 1; k < count; ++k)
        steps_[fromStep + k].time = k * timeStep + start;
    steps_.back().time = totalTime;
}

void TransientCntrl::SetUniformTimeSteps(double totalTime, double timeStep)
{
    if (!givesSchedule(totalTime, timeStep))
        throw std::runtime_error("Wrong value for time interval!\n");
    steps_.assign(1, Step{});
    extendUniformly(0, timeStep, totalTime);
}

void TransientCntrl::ChangeTimeStepFrom(int step, double timeStep, double totalTime)
{
    if (step >= 0 && givesSchedule(totalTime, timeStep) && totalTime >= GetTime(step))
        extendUniformly(std::min(step, GetLastTimeStep()), timeStep, totalTime);
}

void TransientCntrl::ContinueFrom(const TransientCntrl& earlier, int restartStep)
{
    int lastKept = earlier.GetLastFlowFieldOutputStep();
    if (restartStep >= 0)
        lastKept = std::min(lastKept, restartStep);
    while (lastKept > 0 && !earlier.steps_[lastKept].flowField) // a run can go on only from saved fields
        --lastKept;
    const int firstNew = lastKept < 0 ? 0 : GetFirstStepAfter(earlier.GetTime(lastKept));

    std::vector<Step> joined(earlier.steps_.begin(), earlier.steps_.begin() + (lastKept + 1));
    if (firstNew >= 0)
        joined.insert(joined.end(), steps_.begin() + firstNew, steps_.end());
    steps_ = std::move(joined);
    currentStep_ = lastKept + 1;
}

} // namespace Ventrix
