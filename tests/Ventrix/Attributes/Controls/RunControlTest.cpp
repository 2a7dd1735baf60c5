#include "Support/Records.h"
#include "Support/TempDir.h"
#include "Ventrix/Attributes/Controls/Gravity.h"
#include "Ventrix/Attributes/Controls/IterationCntrl.h"
#include "Ventrix/Attributes/Controls/TransientCntrl.h"
#include "Ventrix/Store/ProjectFileHeader.h"

#include <cmath>

using namespace Ventrix;
using namespace Support;

namespace {

using Times = std::vector<double>;

TransientCntrl schedule(double totalTime, double timeStep)
{
    TransientCntrl control;
    control.SetTransient(true);
    control.SetUniformTimeSteps(totalTime, timeStep);
    return control;
}

Times timesOf(const TransientCntrl& control)
{
    Times times;
    for (int step = 0; step <= control.GetLastTimeStep(); ++step)
        times.push_back(control.GetTime(step));
    return times;
}

Times savedTimes(const TransientCntrl& control, StepOutput output = StepOutput::FlowField)
{
    Times times;
    for (const auto& saved : control.GetOutputTimes(output))
        times.push_back(saved.time);
    return times;
}

} // namespace

TEST(TransientCntrl, EqualStepsAbsorbOnlyASmallRemainder)
{
    EXPECT_EQ(timesOf(schedule(10, 3)), (Times{0, 3, 6, 9, 10}));
    EXPECT_EQ(timesOf(schedule(9.2, 3)), (Times{0, 3, 6, 9.2}));
    EXPECT_EQ(schedule(0.3, 0.1).GetLastTimeStep(), 3);
    for (const double timeStep : {0.0, 11.0, 1e-30})
        EXPECT_EQ(errorOf([&] { schedule(10, timeStep); }), "Wrong value for time interval!\n");

    TransientCntrl control = schedule(10, 2);
    control.SetOutputsAt(1);
    control.ChangeTimeStepFrom(4, 1, 5); // would end before it starts
    control.ChangeTimeStepFrom(2, 5, 16);
    EXPECT_EQ(timesOf(control), (Times{0, 2, 4, 9, 14, 16}));
    EXPECT_EQ(savedTimes(control), Times{2});
}

TEST(TransientCntrl, RunsEachStepOnceUnlessFinished)
{
    TransientCntrl control = schedule(10, 4);
    Times lengths;
    for (control.Init(); control.HasMoreSteps(); control.Advance())
        lengths.push_back(control.GetTimeStep());
    EXPECT_EQ(lengths, (Times{4, 4, 2}));
    EXPECT_EQ(control.GetTime(), 10);
    // Past the last step the last interval stands, and the initial step has none of its own: the time terms take 1 s.
    EXPECT_EQ(control.GetTimeStep(), 2);
    control.SetStep(0);
    EXPECT_EQ(control.GetTimeStep(), 1);

    control.SetOutputsAt(3);
    EXPECT_TRUE(control.IsFlowFieldOutput(3));
    control.Finish();
    EXPECT_FALSE(control.IsFlowFieldOutput(3));
}

TEST(TransientCntrl, ChoosesAndFindsOutputs)
{
    TransientCntrl control = schedule(60, 10);
    for (const auto& [interval, times] :
         {std::pair{4, Times{20, 30, 40, 50, 60}}, {25, {30, 60}}, {24, {20, 40, 60}}}) {
        control.SetOutputIntervalTime(StepOutput::FlowField, interval);
        EXPECT_EQ(savedTimes(control), times);
    }
    EXPECT_EQ(savedTimes(control, StepOutput::ObjectResults), Times{});
    EXPECT_THROW(control.SetOutputIntervalTime(StepOutput::FlowField, -20), std::runtime_error);
    for (const auto& [time, step] : {std::pair{29.9, 2}, {30.0, 4}, {100.0, 6}, {-1.0, -1}, {std::nan(""), -1}})
        EXPECT_EQ(control.GetNearestFlowFieldOutputStep(time), step);
}

TEST(TransientCntrl, ContinuesAfterTheLastSavedFields)
{
    TransientCntrl earlier = schedule(30, 10);
    earlier.SetOutputsAt(1);
    earlier.SetOutputsAt(2);
    earlier.SetOutputsAt(3); // planned, but never reached
    earlier.SetStep(3);
    for (const auto& [restart, times] : {std::pair{-1, Times{0, 10, 20, 25, 30}}, {1, {0, 10, 15, 20, 25, 30}}}) {
        TransientCntrl control = schedule(30, 5);
        control.ContinueFrom(earlier, restart);
        EXPECT_EQ(timesOf(control), times);
        EXPECT_EQ(control.GetTime(), restart < 0 ? 25 : 15);
    }
    // A chosen step whose fields were not saved gives way to the saved one before it.
    TransientCntrl sparse = schedule(30, 10);
    sparse.SetOutputsAt(2);
    sparse.SetStep(3);
    TransientCntrl control = schedule(30, 5);
    control.ContinueFrom(sparse, 1);
    EXPECT_EQ(timesOf(control), (Times{0, 5, 10, 15, 20, 25, 30}));
    EXPECT_EQ(control.GetStep(), 1);
    EXPECT_EQ(schedule(1, 0.1).GetFirstStepAfter(0.3), 4) << "3 * 0.1 is a rounding error above 0.3";
}

TEST(RunControls, AreFoundInAProjectFile)
{
    TransientCntrl written = schedule(0.4, 0.1);
    written.SetOutput(StepOutput::ObjectResults, 3, true);
    written.SetStep(2);
    written.SetFromSteadyState(true);
    std::ostringstream text;
    ProjectFileHeader{"Project", 1}.write(text);
    text << "  Something else\n";
    written.Write(text);
    IterationCntrl{.lastIteration = 500, .currentIteration = 42, .monitorPointInterval = 5}.write(text);
    const TempDir dir;
    writeFile(dir / "project", text.str());

    TransientCntrl control;
    readTransientControlFile(control, dir / "project");
    EXPECT_EQ(timesOf(control), timesOf(written));
    EXPECT_TRUE(control.IsTransient() && control.IsFromSteadyState() && control.GetStep() == 2);
    control.WriteTimeStepsFile(dir / "steps");
    EXPECT_EQ(readFile(dir / "steps"), "Time Step Number,Time (s),Flow Field Output,Object Results Output\n"
                                       "1,0.1,N,N\n2,0.2,N,N\n3,0.3,N,Y\n4,0.4,N,N\n");

    IterationCntrl iterations;
    iterations.readFromFile(dir / "project");
    std::ostringstream block;
    iterations.write(block);
    EXPECT_EQ(block.str(), "  Iterations\n    First Iteration= 42\n    Last Iteration= 500\n"
                           "    Autosave Interval= 1800\n    Monitor Interval= 1\n    RowMonitor Interval= 5\n");
    EXPECT_EQ(iterations.baseIteration, 1);
    EXPECT_EQ(errorOf([&] { iterations.readFromFile(dir / "none"); }), "Failed to open file for iteration control!\n");
}

TEST(TransientCntrl, ReadsOlderBlocksAndRefusesBadOnes)
{
    const std::string start = "  Transient\n    Option= Unsteady\n";
    TransientCntrl control;
    readExactly("  Transient\n    Option= Steady\n", [&](std::istream& in) { control.Read(in, 1); });
    EXPECT_FALSE(control.IsTransient());
    readExactly(start + "    Total Simulation Time= 10\n    Time Step= 3\n    Output Interval= 2\n    Current Step= 1\n"
                        "    Num Outputs= 2\n      0\n      1\n",
                [&](std::istream& in) { control.Read(in, 0); });
    EXPECT_EQ(timesOf(control), (Times{0, 3, 6, 9, 10}));
    EXPECT_EQ(savedTimes(control, StepOutput::ObjectResults), Times{3});

    const std::pair<const char*, const char*> cases[] = {
        {"    Time Step= 3\n", "Wrong value for time interval!\n"},
        {"    Time Distribution= -2\n", "Error reading time distribution header!\n"},
        {"    Time Distribution= 3\n0\n1\n", "Error reading time distribution value!\n"},
        {"    Time Distribution= 3\n0\n1\n1\n",
         "Error in time distribution. Time step too small - 0.000000s at 1.000000s\n"},
        {"    Time Distribution= 3\n0\nnan\n2\n", "Error in time distribution. Time step too small - nans at nans\n"},
        {"    Time Distribution= 1\n0\nCurrent Step= 1\nNum Outputs= 2\n1 1\n1 1\n",
         "Error reading output time step!\n"},
    };
    for (const auto& [text, error] : cases) {
        std::istringstream in(start + text);
        EXPECT_EQ(errorOf([&] { TransientCntrl().Read(in, 1); }), error);
    }
}

TEST(Gravity, ReadsBothFormsOfItsBlock)
{
    const std::string block =
        "  Gravity\n    Active= Yes\n    Gx= 3\n    Gy= 0\n    Gz= -4\n    Reference Temperature= 25\n"
        "    Has Auto Reference Temperature= Yes\n    Boundary Modification= No\n";
    Gravity gravity;
    readExactly(block, [&](std::istream& in) { gravity.read(in); });
    std::ostringstream out;
    gravity.write(out);
    EXPECT_EQ(out.str(), block);
    EXPECT_EQ(gravity.upDirection(), (std::array{-0.6f, 0.0f, 0.8f}));

    readExactly("  Gravity\n    Active= No\n    Option= Constant-Density\n    Reference Temperature= 18\n",
                [&](std::istream& in) { gravity.read(in); });
    EXPECT_EQ(gravity.referenceTemperature, 18);
    EXPECT_FALSE(gravity.upDirection());

    const std::pair<const char*, const char*> cases[] = {
        {"", "Error reading gravity header"},
        {"Gravity\nActive= yes\n", "Error reading gravity active flag"},
        {"Gravity\nActive= Yes\nGx= 0\nGz= 1\n", "Error reading gravity Y component"},
        {"Gravity\nActive= No\nReference Temperature= warm\n", "Error reading gravity reference temperature"},
    };
    for (const auto& [text, error] : cases) {
        std::istringstream in(text);
        EXPECT_EQ(errorOf([&] { gravity.read(in); }), error);
    }
}
