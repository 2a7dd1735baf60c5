#include "Ventrix/Attributes/Controls/TransientCntrl.h"

#include "Foundation/Streams/FileStreams.h"
#include "Ventrix/Attributes/Record.h"
#include "Ventrix/Store/ProjectFileHeader.h"

#include <stdexcept>

namespace Ventrix {

void TransientCntrl::describe(Record r)
{
    r.title("Transient");
    std::string option = transient_ ? "Unsteady" : "Steady";
    r.scanned("Option=", "Error reading transient option!\n", option);
    if (option != "Unsteady")
        return;
    if (r.reading())
        transient_ = true;

    describeTimes(r);
    r.when(r.reading()).optionalKeyed("Output Interval=", "output interval");
    r.optionalScanned("First Step=", "Error reading first time step!\n", firstStep_);
    r.scanned("Current Step=", "Error reading current time steps!\n", currentStep_);
    describeOutputs(r);
    r.optionalKeyed("From Steady-State=", "transient start", yesNo(fromSteadyState_));
}

/// A list of all times; a reader also takes a total time and a step length in its place.
void TransientCntrl::describeTimes(Record r)
{
    double totalTime = 0.0;
    double timeStep = 1.0;
    if (r.reading()) {
        r.optionalScanned("Total Simulation Time=", "Error reading total simulation time value!\n", totalTime);
        r.optionalScanned("Time Step=", "Error reading time step value!\n", timeStep);
    }

    std::vector<double> times;
    for (const Step& step : steps_)
        times.push_back(step.time);
    std::size_t count = times.size();
    if (!r.optionalScanned("Time Distribution=", "Error reading time distribution header!\n", count)) {
        SetUniformTimeSteps(totalTime, timeStep);
        return;
    }
    r.items(times, count,
            [&](double& time) { r.indented(6).scanned("", "Error reading time distribution value!\n", time); });
    if (r.reading())
        SetTimes(times);
}

void TransientCntrl::describeOutputs(Record r)
{
    constexpr const char* error = "Error reading output time step!\n";

    std::size_t count = steps_.size();
    if (!r.lenient("Num Outputs=", count))
        return;
    // More outputs than steps are refused: each step holds one flag of each kind, and the lines beyond the last step
    // would have none to go to.
    r.require(count <= steps_.size(), error);
    for (std::size_t i = 0; i < count; ++i) {
        Step& step = steps_[i];
        if (r.version() != 0) {
            r.indented(6).scanned("", error, nonZero(step.flowField), nonZero(step.objectResults));
        } else {
            r.scanned("", error, nonZero(step.flowField));
            step.objectResults = step.flowField;
        }
    }
}

void TransientCntrl::Read(std::istream& in, int version)
{
    describe(Record(in, version));
}

void TransientCntrl::Write(std::ostream& out) const
{
    const_cast<TransientCntrl*>(this)->describe(Record(out)); // a writing pass changes nothing
}

void TransientCntrl::WriteTimeStepsFile(const std::string& path) const
{
    FileSystem::Kvofstream file(path);
    const auto letter = [](bool flag) { return flag ? 'Y' : 'N'; };
    file << "Time Step Number,Time (s),Flow Field Output,Object Results Output\n";
    for (std::size_t i = 1; i < steps_.size(); ++i) {
        const Step& step = steps_[i];
        file << i << ',' << step.time << ',' << letter(step.flowField) << ',' << letter(step.objectResults) << '\n';
    }
}

void readTransientControlFile(TransientCntrl& control, const std::string& path)
{
    FileSystem::Kvifstream file(path);
    if (!file)
        throw std::runtime_error("Failed to open file for transient control!\n");
    const int version = ProjectFileHeader::readVersion(file, "Project", HeaderForm::Text);
    if (seekToLine(file, "  Transient"))
        control.Read(file, version);
}

} // namespace Ventrix
