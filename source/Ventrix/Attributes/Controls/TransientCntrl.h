#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace Ventrix {

class Record;

/// The two things that can be saved at a time step.
enum class StepOutput { FlowField, ObjectResults };

/// The time-step schedule. Step 0 is the initial state; step i ends at the i-th time.
class TransientCntrl {
public:
    struct OutputTime {
        int step = 0;
        double time = 0.0; ///< s

        bool operator==(const OutputTime&) const = default;
    };

    bool IsTransient() const { return transient_; }
    void SetTransient(bool transient) { transient_ = transient; }
    bool IsFromSteadyState() const { return fromSteadyState_; }
    void SetFromSteadyState(bool fromSteadyState) { fromSteadyState_ = fromSteadyState; }

    int GetStep() const { return currentStep_; }
    int GetFirstTimeStep() const { return firstStep_; }
    int GetLastTimeStep() const { return static_cast<int>(steps_.size()) - 1; }
    /// The time at the end of a step, s. A step outside the table counts as the nearest one in it.
    double GetTime(int step) const;
    double GetTime() const { return GetTime(currentStep_); }
    double GetTotalTime() const;
    /// The length of the current step, s; 1 before the first.
    double GetTimeStep() const;
    bool HasMoreSteps() const { return isInRun(currentStep_); }
    bool IsFinished() const { return finished_; }

    bool IsFlowFieldOutput(int step) const { return isInRun(step) && steps_[step].flowField; }
    bool IsObjectResultsOutput(int step) const { return isInRun(step) && steps_[step].objectResults; }
    /// Unlike those two, also for the initial state, for the steps of an earlier run, and once the run has finished.
    bool IsMarkedFor(StepOutput output, int step) const;
    std::vector<OutputTime> GetOutputTimes(StepOutput output) const;
    std::vector<OutputTime> GetFlowFieldOutputTimes() const { return GetOutputTimes(StepOutput::FlowField); }
    std::vector<OutputTime> GetObjectResultsOutputTimes() const { return GetOutputTimes(StepOutput::ObjectResults); }
    // These three give -1 when there is no such step.
    int GetLastFlowFieldOutputStep() const; ///< before the current step
    int GetNearestFlowFieldOutputStep(double time) const;
    int GetFirstStepAfter(double time) const;

    /// Starts a run at the current step.
    void Init();
    void Advance();
    void Finish() { finished_ = true; }
    void SetStep(int step) { currentStep_ = step; }

    /// Saves both kinds of output at a step.
    void SetOutputsAt(int step);
    void SetOutput(StepOutput output, int step, bool save);
    /// Saves at every n-th step after the current one.
    void SetOutputInterval(StepOutput output, int n);
    void SetOutputIntervalTime(StepOutput output, double interval);

    /// Replaces the table, starting with step 0, and clears the output flags.
    void SetTimes(const std::vector<double>& times);
    /// Equal steps. A remainder of up to a tenth of a step joins the last one; a longer one is a step of its own.
    void SetUniformTimeSteps(double totalTime, double timeStep);
    /// Keeps the table up to `step` and goes on in equal steps. Ignores arguments that give no such table.
    void ChangeTimeStepFrom(int step, double timeStep, double totalTime);
    /// Puts an earlier run's schedule, up to its last saved fields or `restartStep` (-1: none), before this one's.
    void ContinueFrom(const TransientCntrl& earlier, int restartStep);

    /// The "Transient" block of a project file of that version.
    void Read(std::istream& in, int version);
    void Write(std::ostream& out) const;
    /// The schedule as a CSV file.
    void WriteTimeStepsFile(const std::string& path) const;

private:
    struct Step {
        double time = 0.0;
        bool flowField = false;
        bool objectResults = false;
    };

    static bool Step::*flagOf(StepOutput output);
    bool isInRun(int step) const;
    void extendUniformly(int fromStep, double timeStep, double totalTime);
    void describe(Record r);
    void describeTimes(Record r);
    void describeOutputs(Record r);

    std::vector<Step> steps_{{0.0}, {1.0}};
    int firstStep_ = 1; ///< of this run
    int currentStep_ = 1;
    bool transient_ = false;
    bool finished_ = false;
    bool fromSteadyState_ = false;
};

/// Reads the "Transient" block of a project file; one without the block changes nothing.
void readTransientControlFile(TransientCntrl& control, const std::string& path);

} // namespace Ventrix
