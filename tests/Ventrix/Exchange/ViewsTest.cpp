#include "Foundation/FileSystem/File.h"
#include "Support/TempDir.h"
#include "Ventrix/Attributes/Controls/Controller.h"
#include "Ventrix/Attributes/Controls/ValueControl.h"
#include "Ventrix/Attributes/Heat/HeatExchanger.h"
#include "Ventrix/Exchange/AttributePath.h"
#include "Ventrix/Exchange/Logger.h"
#include "Ventrix/Exchange/Model/ValueAttribute.h"
#include "Ventrix/Exchange/SolverExchangeCntrl.h"
#include "Ventrix/Exchange/Views/SolverData.h"
#include "Ventrix/Project/Project.h"
#include "Ventrix/Variables/VariableCntrl.h"

#include <gmock/gmock.h>

#include <cmath>

namespace Ventrix {
namespace {

using namespace SolverExchange;
using namespace SolverExchange::Model;
using namespace SolverInterface;
using enum SolverEvent;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::ThrowsMessage;
namespace Paths = SolutionControlPaths;

/// Views of a project without a grid. The test stands in for the loop and for the handler.
class ExchangeViews : public testing::Test {
protected:
    ExchangeViews()
    {
        entity.typeName = entity.name = Paths::entity;
        exchange.entities.rebuildIndex();
        exchange.active = true;
    }

    template <class T = float>
    Attribute& add(const std::string& dottedPath, T value = {}, int access = AccessType::ReadWrite)
    {
        const Path path = splitAttributePath(dottedPath);
        CompositeAttribute* group = &entity;
        for (const std::string& name : std::span(path).first(path.size() - 1))
            group = group->hasPath({&name, 1}) ? group->findPath({&name, 1}).asComposite()
                                               : &group->add<CompositeAttribute>(name);
        auto& attribute = group->add<ValueAttribute<T>>(path.back(), access);
        attribute.valueHolder->product().assign(value);
        return attribute;
    }

    template <class View>
    void addView(View view)
    {
        exchange.solverDataCollection.push_back(Views::make(view));
        exchange.solverDataCollection.back()->product().attach(exchange.entities, solve);
    }

    template <class View>
    void addView(const RegionAttribute& attribute, const Path& path = {}, View view = {})
    {
        view.regAttrType = attribute.typeCode;
        view.regAttrNumber = attribute.index;
        view.reference = {entity.entityId, path};
        addView(view);
    }

    /// Four steps of 1 s, of at most 5 iterations.
    void addTransientControl()
    {
        transient.SetTransient(true);
        transient.SetUniformTimeSteps(4, 1);
        iteration = {.lastIteration = 5, .currentIteration = 0};
        add(Paths::timeVarying, true);
        add(Paths::timeStep, 1.0f);
        add(Paths::totalTime, 4.0f);
        SolverProject view;
        view.solutionControlRef = {entity.entityId};
        addView(view);
    }

    void send(SolverEvent event, const std::map<std::string, float>& handlerSets = {})
    {
        for (const Phase phase : {Phase::BeforeHandler, Phase::AfterHandler}) {
            for (auto& view : exchange.solverDataCollection)
                view->product().onEvent(event, phase);
            advanceModelData(exchange.entities, event, phase, iteration.isFirstOfStep());
            for (const auto& [path, value] : phase == Phase::BeforeHandler ? handlerSets : decltype(handlerSets){})
                at(path).setFloat(value, "", ValueIndex::Current, true);
        }
    }

    Attribute& at(const std::string& path) { return entity.findPath(splitAttributePath(path)); }

    std::vector<float> entriesOf(const std::string& path, Indexes indexes = {0, 1, 2, 3, 4})
    {
        std::vector<float> entries;
        for (const int index : indexes)
            entries.push_back(at(path).getFloat(index, false));
        return entries;
    }

    std::vector<double> times() const
    {
        std::vector<double> all;
        for (int step = 0; step <= transient.GetLastTimeStep(); ++step)
            all.push_back(transient.GetTime(step));
        return all;
    }

    Support::TempDir folder;
    Project project{ProjectData::ProjectStore(folder / "")};
    SolverExchangeCntrl& exchange = project.GetSolverExchange();
    IterationCntrl& iteration = project.GetIterationCntrl();
    TransientCntrl& transient = project.GetTransientCntrl();
    SolveState solve{project, iteration, transient};
    Entity& entity = exchange.entities.add(std::make_unique<Entity>());
    const std::string file = folder / "exchange";
};

TEST_F(ExchangeViews, EveryIndexKeepsItsRole)
{
    add("Load", 5.0f);
    send(Initialize, {{"Load", 7}});
    EXPECT_THAT(entriesOf("Load"), ElementsAre(7, 7, 7, 7, 7));
    send(IterationEnd, {{"Load", 8}});
    send(TimeStepStart, {{"Load", 9}});
    EXPECT_THAT(entriesOf("Load"), ElementsAre(7, 7, 8, 8, 9));
    iteration.startIteration();
    send(IterationStart, {{"Load", 10}});
    send(IterationEnd);
    EXPECT_THAT(entriesOf("Load"), ElementsAre(7, 7, 8, 9, 10));
    send(Finished);
    EXPECT_THAT(entriesOf("Load"), ElementsAre(7, 10, 8, 9, 10));
}

TEST_F(ExchangeViews, AtTheEndOfAStepTheCurrentValuesDescribeTheNext)
{
    add(Paths::iteration, 0);
    add(Paths::time);
    for (const char* flag :
         {Paths::isFirstIteration, Paths::isLastIteration, Paths::isConverged, Paths::isFirstTimeStep})
        add(flag, false);
    addTransientControl();
    send(Initialize);
    iteration.currentIteration = 3;
    solve.converged = true;
    send(TimeStepEnd);
    EXPECT_THAT(entriesOf(Paths::iteration, atStepEnd), ElementsAre(2, 1));
    EXPECT_THAT(entriesOf(Paths::time, atStepEnd), ElementsAre(1, 2));
    EXPECT_THAT(entriesOf(Paths::isFirstIteration, atStepEnd), ElementsAre(0, 1));
    for (const char* flag : {Paths::isLastIteration, Paths::isConverged, Paths::isFirstTimeStep})
        EXPECT_THAT(entriesOf(flag, atStepEnd), ElementsAre(1, 0)) << flag;

    transient.SetStep(4);
    send(TimeStepEnd);
    EXPECT_THAT(entriesOf(Paths::time, atStepEnd), ElementsAre(4, 4));
    EXPECT_THAT(entriesOf(Paths::isConverged, atStepEnd), ElementsAre(1, 1));
}

TEST_F(ExchangeViews, ANewTimeStepAtTheStartMarksTheOutputsAnew)
{
    add<std::string>("Flow Field Output Specification", "Interval");
    add("Flow Field Output Interval", 1.5f);
    add<std::string>("Object Results Output Specification", "Same As Flow Field");
    addTransientControl();
    send(Initialize, {{Paths::timeStep, 0.5f}, {Paths::totalTime, 5}});
    EXPECT_EQ(transient.GetLastTimeStep(), 10);
    for (int step = 2; step <= 10; ++step)
        EXPECT_EQ(transient.IsObjectResultsOutput(step), step % 3 == 0) << step;
    EXPECT_THAT(
        [&] {
            send(Initialize, {{Paths::timeStep, 9}});
        },
        ThrowsMessage<std::runtime_error>("Wrong value for time interval!\n"));
}

TEST_F(ExchangeViews, ObjectResultsFollowTheFlowFieldOnlyInTheStepsToCome)
{
    add<std::string>("Flow Field Output Specification", "Interval");
    add("Flow Field Output Interval", 1.5f);
    add<std::string>("Object Results Output Specification", "Same As Flow Field");
    addTransientControl();
    transient.SetStep(3);
    send(Continue, {{Paths::timeStep, 0.5f}, {Paths::totalTime, 5}});
    ASSERT_TRUE(transient.IsMarkedFor(StepOutput::FlowField, 3));
    for (int step = 3; step <= transient.GetLastTimeStep(); ++step)
        EXPECT_EQ(transient.IsObjectResultsOutput(step), step > 3 && transient.IsMarkedFor(StepOutput::FlowField, step))
            << step;
}

TEST_F(ExchangeViews, TheFlowFieldCannotFollowItself)
{
    add<std::string>("Flow Field Output Specification", "Same As Flow Field");
    addTransientControl();
    EXPECT_THAT(
        [&] {
            send(Initialize, {{Paths::timeStep, 0.5f}, {Paths::totalTime, 5}});
        },
        ThrowsMessage<std::logic_error>(testing::AllOf(
            testing::StartsWith("Wrong value for flow field output specification: \"Same As Flow Field\""),
            testing::HasSubstr("\"Every Time Step\""))));
}

TEST_F(ExchangeViews, AResidualThatIsNotANumberIsPublishedAsNoValue)
{
    Variable& temperature = project.GetVariableCntrl().addVariable("Temperature");
    temperature.maximumInnerIterations = 1;
    temperature.residualNormaliser = 1; // over a stop level of 0.001
    const std::string path = Paths::residuals + std::string("Temperature");
    add(path, 0.0f);
    SolverProject view;
    view.solutionControlRef = {entity.entityId};
    addView(view);
    for (const auto& [raw, published] :
         {std::pair{NAN, -1e10f}, {0.5f, 0.5f / 0.001f}, {0.0f, 1e-23f}, {-INFINITY, 1e-23f}, {INFINITY, -1e10f}}) {
        temperature.initialResidual = raw;
        send(IterationEnd);
        EXPECT_EQ(at(path).getFloat(ValueIndex::Current, false), published) << raw;
    }
}

TEST_F(ExchangeViews, AContinuedRunKeepsTheTimesOfItsSolvedSteps)
{
    addTransientControl();
    transient.SetStep(4);
    send(Continue, {{Paths::timeStep, 0.5f}});
    EXPECT_THAT(times(), ElementsAre(0, 1, 2, 3, 3.5, 4));
}

TEST_F(ExchangeViews, OnlyAManualControllerTakesItsOverrides)
{
    auto& controller = project.attributes().emplace<Controller>();
    controller.currentOutput = 0.3f;
    for (const char* name : {"Controller Output", "Controller Gain", "Setpoint"})
        add(name);
    add("Controller Output Override", 150.0f);
    add("Controller Gain Override", 2.0f);
    addView<SolverController>(controller);
    send(Initialize);
    send(ControllerUpdate, {{"Setpoint", 24}});
    EXPECT_FLOAT_EQ(at("Controller Output").getFloat(4, true), 30);
    EXPECT_EQ(std::tuple(controller.setPoint, controller.currentGain, controller.resetPending),
              std::tuple(24, 0, false));

    controller.manualUpdate = controller.manualGainUpdate = true;
    send(Continue);
    EXPECT_EQ(std::tuple(controller.resetOutput, controller.resetPending), std::tuple(1, true));
    send(ControllerUpdate, {{"Controller Output Override", 50}});
    EXPECT_EQ(std::tuple(controller.currentOutput, controller.currentGain), std::tuple(0.5, 2));
    EXPECT_EQ(at("Controller Output").getFloat(4, true), 50);
}

TEST_F(ExchangeViews, InputsReachTheirObjectsAndMissingThingsAreSkipped)
{
    auto& coil = project.attributes().emplace<HeatExchanger>();
    coil.coolantDensity = 1000;
    coil.coolantOutletTemperature = 17;
    add("Water.Fixed Coolant Flow Rate", 0.002f);
    add("Maximum Coolant Flow Rate", 9.0f);
    add("Coolant Temperature", 12.0f);
    add("Coolant Temperature Out");
    addView<SolverHeatExchanger>(coil);

    auto& control = project.attributes().emplace<ValueControl>();
    Transformations::PowerLawTransformation root;
    root.power = 0.5f;
    root.scaling = 3;
    root.offset = 2;
    SolverValueControl rooted;
    rooted.transformation = Transformations::Family::make(root);
    add("Speed", 16.0f);
    addView(control, {"Speed"}, rooted);
    addView<SolverValueControl>(control, {"Missing"});
    add("Sensor Value");
    addView<SolverSensor>(control); // no sensor

    send(Initialize);
    send(IterationStart, {{"Speed", -1}});
    send(IterationEnd);
    EXPECT_EQ(control.setting, 14);
    EXPECT_FLOAT_EQ(coil.coolantFlowRate, 2);
    EXPECT_EQ(coil.coolantInletTemperature, 12);
    EXPECT_EQ(at("Coolant Temperature Out").getFloat(4, true), 17);
    EXPECT_TRUE(std::isnan(at("Sensor Value").getFloat(4, true)));

    // What was written, NaN included, reads back.
    exchange.writeFile(file);
    const std::string written = Support::readFile(file);
    exchange.readFile(file);
    exchange.writeFile(file);
    EXPECT_EQ(Support::readFile(file), written);
    EXPECT_EQ(Views::get<SolverValueControl>(exchange.solverDataCollection[1])->transformation, rooted.transformation);
}

TEST_F(ExchangeViews, AFaultyExchangeFileFailsWithItsReason)
{
    const auto header = [](int version, const std::string& rest) {
        return "<Intrinsic-SolverExchangeVersion> " + std::to_string(version) +
               " </Intrinsic-SolverExchangeVersion>\n<SolverExchangeCntrl>\n<Intrinsic-SolverExchangeVersion> 2 "
               "</Intrinsic-SolverExchangeVersion>\n<Intrinsic-Active> 0 </Intrinsic-Active>\n" +
               rest + "<Intrinsic-CFDGenerationEvents> 0 </Intrinsic-CFDGenerationEvents>\n</SolverExchangeCntrl>\n";
    };
    for (const auto& [version, reason] :
         {std::pair(4, "Legacy Solver Exchange is no longer supported"), std::pair(6, "expected <Enum-LogLevel>")}) {
        Support::writeFile(file, header(version, ""));
        EXPECT_THAT([&] { exchange.readFile(file); }, ThrowsMessage<std::runtime_error>(HasSubstr(reason)));
    }
    Support::writeFile(file, header(5, ""));
    exchange.readFile(file);
    exchange.writeFile(file);
    EXPECT_EQ(Support::readFile(file), header(6, "<Enum-LogLevel> 1 </Enum-LogLevel>\n"));
}

/// Notes the hooks that the events reach.
class HookRecorder : public SolverDataAbstract {
public:
    std::string calls;
    SolverDataType getTypeId() const override { return SolverDataType::Project; }
    void attach(const EntityCollection&, SolveState&) override {}
    void describe(ExchangeRecord&) override {}

protected:
    void onStart(Phase phase, bool isContinue) override { note("start", phase, isContinue); }
    void onStepStart(Phase phase) override { note("stepStart", phase); }
    void onStepEnd(Phase phase) override { note("stepEnd", phase); }
    void onControllerUpdate(Phase phase) override { note("controller", phase); }
    void onFinish(Phase phase, bool isCancelled) override { note("finish", phase, isCancelled); }
    void onError(Phase phase) override { note("error", phase); }

private:
    void note(const std::string& hook, Phase phase, std::optional<bool> flag = {})
    {
        calls += hook + std::to_string(static_cast<int>(phase)) + (flag ? (*flag ? "+" : "-") : "") + ' ';
    }
};

TEST(SolverDataHooks, EachEventReachesItsHookInBothPhases)
{
    const std::pair<SolverEvent, std::string> cases[] = {
        {Initialize, "start1- start2- "},          {Continue, "start1+ start2+ "},
        {Cancelled, "finish1+ finish2+ "},         {Error, "error1 error2 "},
        {Finished, "finish1- finish2- "},          {IterationStart, "stepStart1 stepStart2 "},
        {IterationEnd, "stepEnd1 stepEnd2 "},      {ControllerUpdate, "controller1 controller2 "},
        {TimeStepStart, "stepStart1 stepStart2 "}, {TimeStepEnd, "stepEnd1 stepEnd2 "},
        {static_cast<SolverEvent>(7), ""}};
    for (const auto& [event, calls] : cases) {
        HookRecorder view;
        view.onEvent(event, Phase::BeforeHandler);
        view.onEvent(event, Phase::AfterHandler);
        EXPECT_EQ(view.calls, calls) << static_cast<int>(event);
    }
}

TEST(SolverDataTypes, AreNamedByTheirIdsAndOtherIdsAreRefused)
{
    EXPECT_EQ(solverDataTypeName(SolverDataType::Controller), "Controller");
    EXPECT_EQ(solverDataTypeName(SolverDataType::VolumeRegion), "VolumeRegion");
    EXPECT_THAT([] { solverDataTypeName(static_cast<SolverDataType>(1000)); },
                ThrowsMessage<std::logic_error>(testing::StartsWith("Unknown solver data type 1000: ")));
}

// A line is written when its level is not above the log's; a level of no name has no prefix; a log in a folder that is
// not there loses its lines without a word.
TEST(ExchangeLog, WritesTheLinesOfItsLevelAndBelowUnderTheirPrefixes)
{
    Support::TempDir folder;
    const std::string path = folder / "solverexchangelog";
    for (const auto& [level, written] :
         {std::pair{0, "Solver Exchange Log File\n"},
          {3, "Solver Exchange Log File\nERROR   : failed\nWARNING : warned\nMESSAGE : told\n"},
          {9, "Solver Exchange Log File\nERROR   : failed\nWARNING : warned\nMESSAGE : told\nINFO    : noted\n"
              "odd\n"}}) {
        SolverExchange::Logger log(path, level);
        log.log("failed", LogLevel::Error);
        log.log("warned", LogLevel::Warning);
        log.log("told", LogLevel::Message);
        log.log("noted", LogLevel::Info);
        log.log("odd", 7);
        EXPECT_EQ(Support::readFile(path), written) << level;
    }
    SolverExchange::Logger lost(folder / "missing/solverexchangelog", LogLevel::Info);
    lost.log("noted", LogLevel::Info);
    EXPECT_FALSE(FileSystem::File::exists(folder / "missing"));
}

TEST_F(ExchangeViews, WithoutALinkerNoViewRuns)
{
    exchange.solverDataCollection.push_back(Views::make(SolverProject()));
    exchange.initialise(nullptr);
    EXPECT_FALSE(exchange.isInitialised());
    exchange.processEvent(Initialize); // the view has no solve to look at
    exchange.terminate();

    Linkers::LinkerUserDefinedDLL linker;
    linker.libraries[OperatingSystem::Windows] = "user.dll";
    exchange.linkers.linkers.push_back(Linkers::Family::make(linker));
    EXPECT_THAT([&] { exchange.initialise(nullptr); },
                ThrowsMessage<std::runtime_error>(HasSubstr("No valid library")));
    EXPECT_EQ(Support::readFile(project.GetStore().getFileName("solverexchangelog")),
              "Solver Exchange Log File\n"
              "ERROR   : Exception : Error: No valid library found for the current operating system.\n");
}

} // namespace
} // namespace Ventrix
