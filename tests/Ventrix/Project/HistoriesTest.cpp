#include "Foundation/Profiling/SolverProfiler.h"
#include "Foundation/Streams/ProjectFileHeader.h"
#include "Support/BoxGrid.h"
#include "Support/Records.h"
#include "Support/TestModelContext.h"
#include "Ventrix/Attributes/Controls/Controller.h"
#include "Ventrix/Parallel/MemoryTraffic.h"
#include "Ventrix/Project/ConvergenceHistory.h"
#include "Ventrix/Project/IterationRecord.h"
#include "Ventrix/Project/IterationStamp.h"
#include "Ventrix/Project/MinMaxHistory.h"
#include "Ventrix/Project/MonitorHistory.h"
#include "Ventrix/Project/RunReport.h"
#include "Ventrix/RegionSolvers/ResidualHistory.h"

#include <gmock/gmock.h>

#include <cmath>
#include <cstring>
#include <sstream>

using namespace Ventrix;
using testing::ElementsAre;

namespace {

struct Histories : testing::Test, Support::TestModelContext {
    SolverProfiler profiler;
    SolverProfiler& GetProfiler() override { return profiler; }

    Variable& addSolved(std::string_view name, float residual, float normaliser)
    {
        Variable& variable = variables.addVariable(name);
        variable.maximumInnerIterations = 5;
        variable.initialResidual = residual;
        variable.finalResidual = residual / 4;
        variable.residualNormaliser = normaliser;
        variable.stopResidualSum = 0.5f;
        return variable;
    }

    std::string convergenceRecord(const IterationStamp& stamp = {}, std::optional<bool> converged = std::nullopt)
    {
        std::ostringstream out;
        writeConvergenceRecord(out, stamp, 1.5, variables.variables, converged);
        return out.str();
    }

    bool showsConvergence(const std::string& text)
    {
        std::istringstream in(text);
        return readLastResiduals(in, variables);
    }

    /// An inlet with two followed values, a wall with none, and a controller whose error alone is followed.
    void addMonitors()
    {
        auto& inlet = regions.topRegion().add<FaceRegion>("Cold inlet");
        regions.topRegion().add<FaceRegion>("Wall");
        inlet.regionId = {7, 8};
        inlet.partType = 12;
        inlet.monitor.history.enabled[4] = inlet.monitor.history.enabled[30] = true;
        inlet.monitor.history.inProgress[30] = true;
        regions.numberRegions();
        regions.rebuildRegionLists();

        add<Controller>();
        auto& controller = add<Controller>();
        controller.name = "Fan speed";
        controller.history()->active = true;
        controller.history()->activeItems[0] = false;
        controller.history()->itemNames = {"Output", "Error"};
    }

    void recordMonitors(float temperature, float massFlow, float error)
    {
        Monitor& monitor = regions.region(1)->monitor;
        monitor.values[4] = temperature;
        monitor.values[30] = massFlow;
        monitor.record();
        find<Controller>(1)->history()->recordAll(error);
    }
};

} // namespace

TEST_F(Histories, ConvergenceRecordHasTheLayoutThatReadersParse)
{
    addSolved("X Velocity", 1, 8).totalInnerIterations = 12;
    addSolved("A: B", NAN, 0);
    const std::string text = convergenceRecord({.iteration = 0, .startsTimeStep = true, .step = 3, .time = 0.25});

    EXPECT_EQ(text, "Time Step= 3  Simulation Time= 0.25\n"
                    "  Outer Iteration= 0  Solution Time= 1.5\n"
                    "    Residuals 2\n"
                    "      X Velocity:  1.000000e+00 2.500000e-01 4.000000e+00 8.000000e+00 2.500000e-01 0 12\n"
                    "      A: B:  1.000000e+00 1.000000e+00 0.000000e+00 0.000000e+00 1.000000e+00 0 0\n");
    std::istringstream in(text);
    EXPECT_THAT(readResidualNames(in), ElementsAre("X Velocity", "A: B"));

    // The monitors and the extremes give the time of the step in single precision, the residuals in double.
    const IterationStamp late{.iteration = 0, .startsTimeStep = true, .step = 7, .time = 1234.565};
    EXPECT_THAT(convergenceRecord(late), testing::StartsWith("Time Step= 7  Simulation Time= 1234.57\n"));
    std::ostringstream monitors, extremes;
    writeMonitorRecord(monitors, late, regions, attributes());
    writeMinMaxRecord(extremes, late, VariableCntrl{}, Support::boxGrid({1, 1, 1}));
    EXPECT_THAT(monitors.str(), testing::StartsWith("Time Step= 7  Simulation Time= 1234.56\n"));
    EXPECT_EQ(extremes.str(), "Time Step= 7  Simulation Time= 1234.56\n\nOuter Iteration= 0\n");
}

TEST_F(Histories, TheLastRecordDecidesConvergence)
{
    Variable& temperature = addSolved("Temperature", 4, 8); // exactly at its stop level
    variables.addVariable("Only output");
    const std::string open = convergenceRecord();
    temperature.initialResidual = 3;
    const std::string converged = convergenceRecord();

    EXPECT_TRUE(showsConvergence(open + converged));
    EXPECT_FALSE(showsConvergence(converged + open));
    EXPECT_EQ(temperature.initialResidual, 4);
    EXPECT_FALSE(showsConvergence("no records\n"));
    using Support::errorOf;
    EXPECT_EQ(errorOf([&] { showsConvergence("  Outer Iteration= 1\n    Residuals\n"); }),
              "Error reading residual convergence header!\n");
    const std::string damaged = "Error reading convergence record!\n";
    EXPECT_EQ(errorOf([&] { showsConvergence(converged.substr(0, converged.find("e+00 7.5"))); }), damaged);
    EXPECT_EQ(errorOf([&] { showsConvergence(converged.substr(0, converged.find("      Temperature"))); }), damaged);
}

// A steady solve waits for more than its residuals, and says of each iteration whether it met that whole stop. Its
// verdict decides; a record without one (a time step's, or one that an older solver wrote) is judged by its residuals.
TEST_F(Histories, TheSolversVerdictOnTheLastRecordDecidesConvergenceOverItsResiduals)
{
    Variable& temperature = addSolved("Temperature", 3, 8); // below its stop level
    const std::string below = convergenceRecord({.iteration = 1});
    const std::string waiting = convergenceRecord({.iteration = 2}, false);
    const std::string met = convergenceRecord({.iteration = 3}, true);
    temperature.initialResidual = 5;
    const std::string above = convergenceRecord({.iteration = 4});
    const std::string metAbove = convergenceRecord({.iteration = 5}, true);

    EXPECT_THAT(waiting, testing::EndsWith(" 0 0\n    Converged: No\n"));
    EXPECT_FALSE(showsConvergence(below + waiting));
    EXPECT_TRUE(showsConvergence(waiting + met));
    EXPECT_TRUE(showsConvergence(waiting + below));
    EXPECT_FALSE(showsConvergence(met + above));
    EXPECT_TRUE(showsConvergence(above + metAbove));
    EXPECT_EQ(temperature.initialResidual, 5) << "the residuals are read as before";
    EXPECT_THROW(showsConvergence(waiting.substr(0, waiting.size() - 2) + "\n"), std::runtime_error);
    for (const auto& [history, verdict] : {std::pair{met + waiting, std::optional(false)},
                                           {waiting + met, std::optional(true)},
                                           {waiting + below, std::optional<bool>()}}) {
        std::istringstream in(history);
        EXPECT_EQ(readLastVerdict(in), verdict) << history;
    }

    // The readers that count the residual lines pass the verdict over, and the time step that follows it is read.
    const std::string history = waiting + convergenceRecord({.iteration = 0, .startsTimeStep = true, .step = 3}, true);
    std::istringstream names(history), records(history);
    EXPECT_THAT(readResidualNames(names), ElementsAre("Temperature"));
    std::vector<int> steps;
    forEachResidualRecord(records, [&](const IterationStamp& stamp, const auto& residuals) {
        steps.push_back(stamp.startsTimeStep ? stamp.step : -1);
        EXPECT_EQ(residuals.size(), 1u);
    });
    EXPECT_THAT(steps, ElementsAre(-1, 3));
}

// Three cells along x, the middle one a dummy: it is passed over, and of equal values the later cell is taken.
TEST_F(Histories, ExtremesAreThoseOfTheCountedCellsAndTiesGoToTheLaterCell)
{
    Ventrix::MultiLevelGrid grid = Support::boxGrid({3, 1, 1}, {3, 1, 1});
    grid.dummyCells().set(1);
    variables.addVariable("Constant").values = {4, 9, 4};
    variables.addVariable("Negative").values = {-2, 7, -5};
    std::ostringstream out;
    writeMinMaxRecord(out, {.iteration = 5}, variables, grid);
    EXPECT_EQ(out.str(), "\nOuter Iteration= 5\n"
                         "Constant:\n"
                         "  minVal= 4 x= 2.5 y= 0.5 z= 0.5 cell Index=2\n"
                         "  maxVal= 4 x= 2.5 y= 0.5 z= 0.5 cell Index=2\n"
                         "Negative:\n"
                         "  minVal= -5 x= 2.5 y= 0.5 z= 0.5 cell Index=2\n"
                         "  maxVal= -2 x= 0.5 y= 0.5 z= 0.5 cell Index=0\n");
}

TEST_F(Histories, MonitorRecordListsWhatIsFollowedAndIdentifiesTheModel)
{
    addMonitors();
    recordMonitors(1, 1, 1);
    recordMonitors(18.5f, 2, -0.5f);
    std::stringstream file;
    writeMonitorHeader(file);
    writeMonitorRecord(file, {.iteration = 2}, regions, attributes());

    EXPECT_THAT(file.str(), testing::EndsWith("File type: Monitor\nOuter Iteration= 2\n  Monitors 1\n"
                                              "    Region Cold inlet\nRegionID= 7 8\n    Number 1\n"
                                              "      Active items: 2\n      4 18.5\n      30 2\n"
                                              "  Attributes \n  Controller 1\n    1 Fan speed\nRegionID= 0 0\n"
                                              "      Active items: 1\n      1 -0.5 Error\n  EndAttributes \n"));
    const std::vector<MonitorItem> items = monitorItemsOf(regions, attributes());
    EXPECT_EQ(items.size(), 3u);
    EXPECT_EQ(readMonitorItems(file), items);

    for (std::size_t length = 0; length < file.str().find("EndAttributes"); ++length) {
        std::istringstream cut(file.str().substr(0, length));
        EXPECT_NO_THROW(readMonitorItems(cut)) << length;
    }

    // What a damaged record still gives: a line of regions without their count gives nothing, one in its place is
    // passed over, an attribute without its line of items is still listed, and a slot without its value ends the list.
    const char* regionBlock = "  Monitors 1\n    Region Cold inlet\nRegionID= 7 8\n    Number 1\n      Active items: 2\n"
                              "      4 18.5\n      30 2\n";
    const struct {
        const char *good, *bad;
        std::size_t items;
    } damaged[] = {
        {regionBlock, "  Monitors one\n", 0},
        {regionBlock, "  Regions\n", 1},
        {"      Active items: 1\n      1 -0.5 Error\n", "      No items\n", 3},
        {"      30 2\n", "      30 two\n", 1},
    };
    for (const auto& [good, bad, count] : damaged) {
        std::string text = file.str();
        std::istringstream in(text.replace(text.find(good), std::strlen(good), bad));
        EXPECT_EQ(readMonitorItems(in).size(), count) << bad;
    }
}

/// A continued solve replays the values that the file holds as the solver reported them after each iteration.
TEST_F(Histories, MonitorRecordsReadBackIntoTheValuesOfEachIteration)
{
    addMonitors();
    std::stringstream file;
    writeMonitorHeader(file);
    std::vector<CFDProgress::AdditionalCFDProgress> reported;
    const IterationStamp stamps[] = {{.iteration = 1, .startsTimeStep = true, .step = 1, .time = 0.5},
                                     {.iteration = 2, .step = 1, .time = 0.5},
                                     {.iteration = 3, .startsTimeStep = true, .step = 2, .time = 1}};
    for (const IterationStamp& stamp : stamps) {
        recordMonitors(18.5f + static_cast<float>(stamp.iteration), 2.25f * static_cast<float>(stamp.iteration),
                       -0.125f);
        writeMonitorRecord(file, stamp, regions, attributes());
        addMonitorValues(reported.emplace_back(), regions, attributes());
    }
    for (auto& series : regions.region(1)->monitor.history.series)
        series.clear();
    for (auto& values : find<Controller>(1)->history()->values)
        values.clear();

    std::vector<std::pair<int, int>> read;
    std::size_t next = 0;
    forEachMonitorRecord(file, regions, attributes(), [&](const IterationStamp& stamp) {
        read.emplace_back(stamp.step, stamp.iteration);
        CFDProgress::AdditionalCFDProgress replayed;
        addMonitorValues(replayed, regions, attributes());
        ASSERT_LT(next, reported.size());
        EXPECT_EQ(replayed.header().monitorInfos, reported[next].header().monitorInfos);
        EXPECT_EQ(replayed.data().monitorValues, reported[next].data().monitorValues);
        ++next;
    });
    EXPECT_THAT(read, ElementsAre(std::pair(1, 1), std::pair(1, 2), std::pair(2, 3)));

    // A file cut anywhere gives the records that it holds whole, and no more.
    for (std::size_t length = 0; length < file.str().size(); length += 7) {
        std::istringstream cut(file.str().substr(0, length));
        int records = 0;
        EXPECT_NO_THROW(forEachMonitorRecord(cut, regions, attributes(), [&](const auto&) { ++records; }));
        EXPECT_LE(records, 3);
    }
}

TEST_F(Histories, MonitorDataReplacesEveryRegionsResults)
{
    addMonitors();
    recordMonitors(18.5f, 2, 0);
    std::stringstream file;
    writeMonitorData(file, regions);
    recordMonitors(0, 0, 0);
    regions.region(2)->monitor.values[4] = 99;

    readMonitorData(file, regions);
    EXPECT_EQ(regions.region(1)->monitor.values[4], 18.5f);
    EXPECT_FALSE(regions.region(2)->monitor.hasValues());

    std::string text = file.str();
    std::istringstream foreign(text.replace(text.find("Number= 1"), 9, "Number= 3"));
    EXPECT_EQ(Support::errorOf([&] { readMonitorData(foreign, regions); }),
              "Error reading monitor data! Wrong region number!\n");
    std::istringstream unnumbered(text.replace(text.find("Number= 3"), 9, "Number= x"));
    EXPECT_EQ(Support::errorOf([&] { readMonitorData(unnumbered, regions); }), "Error reading monitor data!\n");
}

// Before the files had a header, the counts on the line after the first told their layout.
TEST(MonitorData, AFileWithoutAHeaderTellsItsVersionByTheCountsOfItsSecondLine)
{
    const std::pair<std::string, int> cases[] = {
        {"MonitorData", 4},
        {"Monitor", 7},
        {"Region Number= 0  Name= A\nMonitor Data 32\n", 1},
        {"Region Number= 0  Name= A\nMonitor Data 32 Concentration Data 2\n", 2},
        {"Region Number= 0  Name= A\nMonitor Data 32 Concentration Data 2 FlowIndices Data 1\n", 0},
        {"", 0},
    };
    for (const auto& [text, version] : cases) {
        std::stringstream file;
        if (text == "MonitorData" || text == "Monitor")
            CustomStreams::ProjectFileHeader{text, version}.write(file);
        else
            file << text;
        EXPECT_EQ(readMonitorDataVersion(file), version) << text;
    }
}

TEST_F(Histories, IterationRecordHasOnlyPlottableValues)
{
    addMonitors();
    EXPECT_TRUE(makeIterationRecord(*this).header().empty());

    addSolved("Plain", 1, 8);
    addSolved("No scale", 1, 0);
    addSolved("Not a number", NAN, 8);
    addSolved("Infinite", INFINITY, 8);
    variables.addVariable("Only output");
    recordMonitors(18.5f, NAN, -0.5f);

    const CFDProgress::AdditionalCFDProgress record = makeIterationRecord(*this);
    EXPECT_THAT(record.header().variableNames, ElementsAre("Plain", "No scale", "Not a number", "Infinite"));
    EXPECT_THAT(record.data().residuals, ElementsAre(0.25, 1e-23f, 1e-23f, -1e10));
    using Info = CFDProgress::AdditionalCFDProgressHeader::MonitorInfo;
    EXPECT_THAT(record.header().monitorInfos,
                ElementsAre(Info{"Cold inlet", 30, 12}, Info{"Fan speed", 1, 10019, "Error"}));
    EXPECT_THAT(record.data().monitorValues, ElementsAre(-1e10, -0.5));
    EXPECT_FALSE(record.data().transientStep);
}

TEST_F(Histories, ATransientRecordTellsTheFirstIterationOfEachTimeStepOnceTheSolveHasBegun)
{
    addSolved("Plain", 1, 8);
    startTransient(10, 2);
    const auto startsStep = [&] {
        const CFDProgress::AdditionalCFDProgress record = makeIterationRecord(*this);
        EXPECT_TRUE(record.isTransient());
        EXPECT_EQ(record.data().transientStep.has_value(), record.header().transient);
        return record.data().transientStep.value_or(CFDProgress::AdditionalCFDProgressTimingsData::TransientStep{});
    };
    phase = SolvePhase::NotStarted;
    EXPECT_FALSE(startsStep().newTimeStep) << "before the solve, even where the counters match";
    phase = SolvePhase::Main;
    EXPECT_EQ(startsStep().time, 2);
    EXPECT_TRUE(startsStep().newTimeStep);
    ++iterations.currentIteration;
    EXPECT_FALSE(startsStep().newTimeStep);
    nextTimeStep();
    EXPECT_TRUE(startsStep().newTimeStep);
    EXPECT_EQ(startsStep().time, 4);
    transient.SetStep(transient.GetLastTimeStep() + 3);
    EXPECT_EQ(startsStep().time, 10) << "a step past the last reports the last one's time";

    const double residuals[] = {0.5};
    const auto potential =
        makeRegionIterationRecord(*this, CFDProgress::AdditionalCFDProgressType::FlowPotential, 0, residuals);
    ASSERT_TRUE(potential.data().transientStep);
    EXPECT_FALSE(potential.data().transientStep->newTimeStep);
}

TEST_F(Histories, RecordOfAPotentialHasItsRegionsResidualsAndNoTimings)
{
    const double residuals[] = {0.5, 0};
    const auto record =
        makeRegionIterationRecord(*this, CFDProgress::AdditionalCFDProgressType::ElectricPotential, 3, residuals);
    EXPECT_THAT(record.header().variableNames, ElementsAre("Region: 0", "Region: 1"));
    EXPECT_THAT(record.data().residuals, ElementsAre(0.5, 0));
    EXPECT_EQ(record.data().iteration, 3);
    EXPECT_TRUE(record.data().timings.empty());
}

TEST(ResidualHistory, TakesARegionLineThatIsSomethingElseAsARecordWithoutResidual)
{
    std::istringstream file(
        "Number Of Flow Regions= 2\n"
        "  Region 0 Residual Scale= 2.0e+00  Termination Residual= 2.0e-03  Termination Factor= 1.0e-03\n"
        "  Region 1 Residual Scale= 4.0e+00  Termination Residual= 4.0e-03  Termination Factor= 1.0e-03\n"
        "  Outer Iteration= 3\n"
        "    Region 0 Residual= 1.0e-03  Normalised Residual= 5.0e-01  New Residual= 1.0e-04\n"
        "  Mass balance in= 1 out= 1\n"
        "  Outer Iteration= 4\n"
        "    Region 0 Residual= 1.0e-04  Normalised Residual= 5.0e-02  New Residual= 1.0e-05\n"
        "    Region 1 Residual= 4.0e-04  Normalised Residual= 1.0e-01  New Residual= 1.0e-05\n");
    ResidualHistory history;
    history.read(file, "flow potential");
    ASSERT_EQ(history.iterations.size(), 2u);
    using Pair = std::pair<int, float>;
    EXPECT_THAT(history.iterations[0].residuals, ElementsAre(Pair{0, 0.5f}, Pair{-1, 0.0f}));
    EXPECT_THAT(history.iterations[1].residuals, ElementsAre(Pair{0, 0.05f}, Pair{1, 0.1f}));
    EXPECT_EQ(history.iterations[1].iteration, 4);

    std::istringstream broken("Number Of Flow Regions= 1\n"
                              "  Region 0 Residual Scale= 2.0e+00  Termination Factor= 1.0e-03\n"
                              "  Outer Iteration= 3\n"
                              "    Region 0 Residual= 1.0e-03\n");
    EXPECT_THROW(history.read(broken, "flow potential"), std::runtime_error);
}

TEST_F(Histories, CpuStatisticsComeFromTheLastBlock)
{
    std::stringstream file;
    profiler.phaseSeconds(ProfilerPhase::Networks) = 9;
    writeCPUStatistics(file, profiler);
    profiler.reset();
    profiler.phaseSeconds(ProfilerPhase::Solving) = 12.5;
    profiler.phaseSeconds(ProfilerPhase::Saving) = 0.25;
    profiler.phaseSeconds(ProfilerPhase::Loading) = 1.5;
    writeCPUStatistics(file, profiler);

    EXPECT_THAT(file.str(), testing::EndsWith("Solving Project:     12.5 sec.\nSolving Equations:   0 sec.\n"
                                              "Writing Results:     0.25 sec.\n\n"));
    // A time that is no number, or none, changes nothing, and the lines after it are still read.
    file << "Loading Project:     soon sec.\nInitialising Data:\nWriting Results:     0.5 sec.\n";
    const SolverProfiler read = readCPUStatistics(file);
    EXPECT_EQ(read.phaseSeconds(ProfilerPhase::Loading), 1.5);
    EXPECT_EQ(read.phaseSeconds(ProfilerPhase::Initialising), 0);
    EXPECT_EQ(read.phaseSeconds(ProfilerPhase::Solving), 12.5);
    EXPECT_EQ(read.phaseSeconds(ProfilerPhase::Saving), 0.5);
    EXPECT_EQ(read.phaseSeconds(ProfilerPhase::Networks), 0);
}

TEST_F(Histories, MemoryTrafficIsGivenByEquationAndPass)
{
    addSolved("Pressure", 1, 1);
    addSolved("Temperature", 1, 1);
    RunResources resources;
    // Between equations, the two variables, and a row past them.
    resources.memoryTraffic.assign(4 * MemoryTraffic::passCount, 0);
    resources.memoryTraffic[0 * MemoryTraffic::passCount + static_cast<int>(MemoryTraffic::Pass::halo)] = 7;
    resources.memoryTraffic[1 * MemoryTraffic::passCount + static_cast<int>(MemoryTraffic::Pass::product)] =
        123456789012;
    resources.memoryTraffic[2 * MemoryTraffic::passCount + static_cast<int>(MemoryTraffic::Pass::assembly)] = 5;
    resources.haloWaits = {0.5, 1.25};
    resources.reductionWaits = {2, 3};
    std::ostringstream out;
    writeMemoryTraffic(out, *this, resources);
    EXPECT_EQ(out.str(), "Memory Traffic (bytes over all processes):\n"
                         "Between Equations: assembly= 0 factorisation= 0 substitution= 0 product= 0 residual= 0 "
                         "vectors= 0 levels= 0 halo= 7\n"
                         "Pressure: assembly= 0 factorisation= 0 substitution= 0 product= 123456789012 residual= 0 "
                         "vectors= 0 levels= 0 halo= 0\n"
                         "Temperature: assembly= 5 factorisation= 0 substitution= 0 product= 0 residual= 0 vectors= 0 "
                         "levels= 0 halo= 0\n"
                         "Equation 2: assembly= 0 factorisation= 0 substitution= 0 product= 0 residual= 0 vectors= 0 "
                         "levels= 0 halo= 0\n"
                         "Waiting (seconds, least and most over the processes): halos= 0.5 1.25 reductions= 2 3\n\n");
}
