#include "Foundation/CFDProgress/AdditionalCFDProgress.h"
#include "Support/TestModel.h"
#include "Ventrix/Attributes/Flow/Blockage.h"
#include "Ventrix/Attributes/Flow/FaceResistance.h"
#include "Ventrix/Attributes/Heat/CompactColdPlateHeat.h"
#include "Ventrix/Attributes/Heat/EquipmentHeat.h"
#include "Ventrix/Attributes/Heat/HeatExchanger.h"
#include "Ventrix/FlowNetwork/CWFlowNetworkModel.h"
#include "Ventrix/FlowNetwork/FlowNetworkCoupling.h"
#include "Ventrix/Regions/SolutionRegionCntrl.h"

#include <fmt/format.h>
#include <gmock/gmock.h>

#include <cmath>
#include <limits>
#include <sstream>

namespace {

using namespace Ventrix;
using namespace FNSolver;
using Support::readFile;
using Support::writeFile;
using testing::HasSubstr;
using Link = FlowNetworkData::Link;

/// Nodes 0 to `last` in a row, with 100 Pa s/kg between each two. 10 °C and 100 Pa an edge at the first, 0 at the last.
void makeRow(ThermalFluidNetwork& network, std::size_t last, const FluidProperties& fluid = {1000, 1e-3, 4000})
{
    Graph& graph = network.graph;
    graph.addFluid(fluid);
    graph.addNode({.pressure = {VariableStatus::Fixed, 100.0 * last}, .temperature = {VariableStatus::Fixed, 10}});
    for (std::size_t node = 1; node <= last; ++node)
        graph.addEdge(node - 1, graph.addNode(), ConstantResistance(100));
    graph.getNode(last).pressure = {VariableStatus::Fixed, 0};
}

struct FlowNetworkFiles : testing::Test {
    Support::TempDir folder;
    ProjectData::ProjectStore store{ProjectData::ProjectStore::Location{folder.path(), "model", {}, {}}};
    FlowNetworkCntrl control, copy;

    FlowNetworkFiles()
    {
        makeRow(control.addNetwork("one", "First loop").network, 2);
        makeRow(control.addNetwork("two", "").network, 3);
        control.find(1)->link3D = Link::Air;
        control.find(0)->network.sensorMonitors.push_back(
            {.nodes = {{1}}, .sensorIndex = control.monitors.addMonitor({"m", "The middle", 1, {"Pressure"}})});
    }

    void solve(int step, bool record)
    {
        control.find(0)->setAdditionalProgressMaker(step, "one", &control, nullptr, record);
        control.find(0)->solve(true);
    }
};

TEST_F(FlowNetworkFiles, SettingsAndNetworksComeBack)
{
    control.blockageLimit = 0.25;
    control.skipAdvance = true;
    control.childToParent["child"] = "two";
    control.find(1)->dmDpOption = FlowNetworkData::DmDpOption::WholeNetwork;
    control.find(1)->solve(true);
    EXPECT_NEAR(control.find(1)->estimateDmDp(3).value, -1 / 300.0, 1e-12);
    ASSERT_TRUE(control.write(store) && copy.read(store));

    EXPECT_EQ(copy.readWarning(), "");
    EXPECT_EQ(copy.blockageLimit, 0.25);
    EXPECT_TRUE(copy.skipAdvance);
    EXPECT_EQ(copy.parentId("child"), "two");
    EXPECT_THAT(copy.networkDisplayNames(false), testing::ElementsAre("First_loop", "_"));
    EXPECT_NEAR(copy.find(1)->dmDpEstimate.value, -1 / 300.0, 1e-8);
    EXPECT_EQ(copy.find(1)->savedNetwork->graph.edgeFlow(0, 1), control.find(1)->network.graph.edgeFlow(0, 1));
    EXPECT_EQ(copy.monitors.definitions().at(0).name, "The middle");
}

// Entries that a version lacks keep what the control had; a control without networks writes none of its settings.
TEST_F(FlowNetworkFiles, OlderSettingsFilesAndOnesWithoutNetworksReadWithWhatTheyLack)
{
    control.plotResidualsFlag = true;
    control.childToParent["child"] = "two";
    ASSERT_TRUE(control.write(store));
    std::string text = readFile(store.getFlowNetworkFileName());
    for (const char* tag : {"<Number of Child Networks>", "<Plot Residuals>", "<Nework Display Name>",
                            "<Nework Display Name>", "<Child Network to Parent ID>"}) {
        const std::size_t at = text.find(tag);
        ASSERT_NE(at, std::string::npos) << tag;
        text.erase(at, text.find('\n', at) + 1 - at);
    }
    text.replace(text.find("<Version> 7 </Version>"), 22, "<Version> 4 </Version>");
    writeFile(store.getFlowNetworkFileName(), text);
    copy.plotResidualsFlag = true;
    ASSERT_TRUE(copy.read(store));
    EXPECT_EQ(copy.readWarning(), "");
    EXPECT_FALSE(copy.plotResidualsFlag);
    EXPECT_TRUE(copy.childToParent.empty());
    EXPECT_THAT(copy.networkDisplayNames(false), testing::ElementsAre("_", "_"));
    EXPECT_THAT(copy.networkDisplayNames(true), testing::ElementsAre("_"));
    EXPECT_EQ(copy.displayName("unknown"), "_");
    EXPECT_EQ(copy.find(1)->link3D, Link::Air);

    FlowNetworkCntrl empty;
    empty.relaxation = 0.9;
    empty.blockageLimit = 0.5;
    ASSERT_TRUE(empty.write(store));
    EXPECT_THAT(readFile(store.getFlowNetworkFileName()), testing::Not(HasSubstr("Relaxation")));
    copy.relaxation = 0.3;
    copy.blockageLimit = 0.125;
    ASSERT_TRUE(copy.read(store));
    EXPECT_TRUE(copy.networks.empty());
    EXPECT_EQ(copy.relaxation, 0.3);
    EXPECT_EQ(copy.blockageLimit, 0.125);
}

TEST_F(FlowNetworkFiles, DamageCostsOnlyTheNetworksItReachesAndIsTold)
{
    control.childToParent["child"] = "two";
    ASSERT_TRUE(control.write(store));
    const std::string text = readFile(store.getFlowNetworkFileName());
    for (const auto& [place, left] : {std::pair{"<DmDp Option>", 1u}, {"<ID> two", 1u}, {"<Child Network to", 2u}}) {
        writeFile(store.getFlowNetworkFileName(), text.substr(0, text.find(place)) + "<rubbish>");
        EXPECT_TRUE(copy.read(store));
        EXPECT_EQ(copy.networks.size(), left) << place;
        EXPECT_THAT(copy.readWarning(), HasSubstr("damaged"));
    }
}

TEST_F(FlowNetworkFiles, HistoriesGrowAlsoAfterTheyWereReplaced)
{
    ASSERT_TRUE(control.write(store));
    for (int step = 1; step <= 4; ++step) {
        solve(step, true);
        if (step == 3)
            writeFile(store.getFlowNetworkConvergenceFileName(), "<Version> 6 </Version>\n");
        ASSERT_TRUE(control.writeHistories(store) && copy.read(store));
        ASSERT_EQ(copy.history().size(), step);
        ASSERT_EQ(copy.monitors.history().entries().size(), step);
    }
    const auto record = copy.makeProgressRecord(3, copy.history()[3].history.maxIteration);
    EXPECT_EQ(record.data().iteration, 4);
    EXPECT_THAT(record.header().variableNames, testing::ElementsAre("First_loop", "_"));
    EXPECT_EQ(record.data().residuals.at(1), CFDProgress::invalidValue);
    EXPECT_THAT(record.data().monitorValues, testing::ElementsAre(testing::DoubleNear(100, 1e-3)));
}

// A reading of fewer values than its monitor has items, or one that is not a number, still gives a row that the file
// can hold and give back: one value for each item, -1e10 where there is no reading.
TEST_F(FlowNetworkFiles, EveryMonitorRowHoldsOneValueForEachItemInTheFileAndBack)
{
    FlowNetworkMonitorStore& monitors = control.monitors;
    EXPECT_EQ(monitors.addMonitor({"m", "Another name", 2, {"Other"}}), 0u);
    ASSERT_EQ(monitors.addMonitor({"t", "Temperatures", 3, {"Inlet", "Outlet"}}), 1u);
    monitors.recordValues({.projectStep = 1}, 5, {{0, {7}}, {1, {std::nan("")}}, {2, {1}}});
    ASSERT_TRUE(monitors.writeFlowNetworkMonitor(store));
    const std::string written = readFile(store.getFlowNetworkMonitorFileName());
    EXPECT_THAT(written, HasSubstr("5 -1e+10 -1e+10 \n"));
    ASSERT_TRUE(monitors.writeFlowNetworkMonitor(store)); // nothing new
    EXPECT_EQ(readFile(store.getFlowNetworkMonitorFileName()), written);

    FlowNetworkMonitorStore read;
    std::stringstream metadata;
    monitors.writeMetadata(metadata);
    read.readMetadata(metadata);
    ASSERT_TRUE(read.readFlowNetworkMonitor(store));
    ASSERT_EQ(read.history().entries().size(), 1u);
    const auto& entry = read.history().entries()[0];
    EXPECT_THAT(read.valuesAt(entry, 0, 5), testing::ElementsAre(7));
    EXPECT_THAT(read.valuesAt(entry, 1, 5), testing::ElementsAre(-1e10, -1e10));
    EXPECT_THAT(read.valuesAt(entry, 1, 6), testing::ElementsAre(-1e10, -1e10));

    // Before the identifiers were written, a monitor was known by its place.
    std::string older = metadata.str();
    for (const std::string id : {"<MonitorID> m </MonitorID>\n", "<MonitorID> t </MonitorID>\n"})
        older.erase(older.find(id), id.size());
    older.replace(older.find("<Version> 2 </Version>"), 22, "<Version> 1 </Version>");
    std::istringstream olderStream(older);
    read.readMetadata(olderStream);
    ASSERT_EQ(read.definitions().size(), 2u);
    EXPECT_EQ(read.definitions()[0].id, "0");
    EXPECT_EQ(read.definitions()[1].id, "1");
    EXPECT_EQ(read.definitions()[1].name, "Temperatures");
}

// Before version 8 a count of the steps follows the version; before version 7 an iteration has no residual.
TEST_F(FlowNetworkFiles, OlderConvergenceFilesReadAndAnEmptyListHasNoValue)
{
    const std::string step = "<ProjectStep>\n<StepInfo> 3 -1 0 </StepInfo>\n<MaxIteration> 2 </MaxIteration>\n"
                             "<NumberOfVariables> 2 </NumberOfVariables>\n<Variable> A </Variable>\n"
                             "<NumberOfIterations> 2 </NumberOfIterations>\n<History>\n{}\n</History>\n"
                             "<Variable> B </Variable>\n<NumberOfIterations> 0 </NumberOfIterations>\n"
                             "</ProjectStep>\n";
    for (const auto& [version, entries, residual] : {std::tuple{6, "0,0.5 2,0.25 ", 0.0}, {7, "0,0.5,9 2,0.25,8 ", 8.0}}) {
        writeFile(store.getFlowNetworkConvergenceFileName(),
                  fmt::format("<Version> {} </Version>\n<NumberOfProjectSteps> 1 </NumberOfProjectSteps>\n", version) +
                      fmt::format(fmt::runtime(step), entries));
        ASSERT_TRUE(control.readConvergence(store)) << version;
        ASSERT_EQ(control.history().size(), 1u) << version;
        const StepRecord& record = control.history()[0];
        EXPECT_EQ(record.step.projectStep, 3);
        EXPECT_EQ(record.history.maxIteration, 2);
        EXPECT_THAT(record.history.valuesAt(2, true), testing::ElementsAre(residual, CFDProgress::invalidValue));
        EXPECT_THAT(record.history.valuesAt(1, false),
                    testing::ElementsAre(CFDProgress::invalidValue, CFDProgress::invalidValue));
    }
}

// A network that finished in fewer iterations than the others gives its last value at the step's last iteration only.
TEST(FlowNetworkHistory, ANetworkThatFinishedSoonerGivesItsLastValueAtTheLastIteration)
{
    StepHistory history({"A", "B", "C"});
    for (std::int64_t iteration = 0; iteration <= 2; ++iteration)
        history.addIteration("A", {iteration, 1.0 + iteration, 0});
    history.addIteration("B", {0, 7, 0});
    history.addIteration("B", {1, 8, 0});
    const double none = CFDProgress::invalidValue;
    EXPECT_THAT(history.valuesAt(1, false), testing::ElementsAre(2, 8, none));
    EXPECT_THAT(history.valuesAt(2, false), testing::ElementsAre(3, 8, none));
    EXPECT_THAT(history.valuesAt(5, false), testing::ElementsAre(none, none, none));
}

// The record of an iteration carries the changes, or the residuals when those are plotted, of a transient step from
// step 0 on, and its monitors' readings in single precision, with -1e10 for one that is not a number.
TEST_F(FlowNetworkFiles, AProgressRecordCarriesTheChosenValuesTheTimeAndTheReadings)
{
    ASSERT_EQ(control.monitors.addMonitor({"t", "Two", 3, {"a", "b"}}), 1u);
    const FlowNetworkMonitorStore::Values readings{{0, {0.1}}, {1, {std::nan(""), 4}}};
    control.registerIteration({{2, 0, 5.0}, "First_loop", {0, 0.5, 0.7}, readings}, nullptr, 0);
    for (const bool residuals : {false, true}) {
        control.plotResidualsFlag = residuals;
        const auto record = control.makeProgressRecord(0, 0);
        ASSERT_TRUE(record.isValid());
        EXPECT_EQ(record.getProgresstype(), residuals ? CFDProgress::AdditionalCFDProgressType::FlowNetworkPlotted
                                                      : CFDProgress::AdditionalCFDProgressType::FlowNetwork);
        EXPECT_THAT(record.data().residuals, testing::ElementsAre(residuals ? 0.7 : 0.5, CFDProgress::invalidValue));
        EXPECT_EQ(record.data().iteration, 2);
        EXPECT_TRUE(record.isTransient());
        EXPECT_EQ(record.time(), 5);
        EXPECT_THAT(record.data().monitorValues, testing::ElementsAre(double{0.1f}, CFDProgress::invalidValue, 4));
        ASSERT_EQ(record.header().monitorInfos.size(), 3u);
        EXPECT_EQ(record.header().monitorInfos[2].variableName, "b");
    }
    control.registerIteration({{3, NetworkStep::steady, 0}, "First_loop", {0, 0.5, 0.7}, readings}, nullptr, 0);
    EXPECT_FALSE(control.makeProgressRecord(1, 0).isTransient());
    EXPECT_FALSE(control.makeProgressRecord(2, 0).isValid());
}

// A new monitor gives every step one more history, so the file is written whole again rather than added to.
TEST_F(FlowNetworkFiles, ANewMonitorHasTheMonitorFileWrittenWholeAgain)
{
    FlowNetworkMonitorStore& monitors = control.monitors;
    monitors.recordValues({.projectStep = 1}, 0, {{0, {1}}});
    ASSERT_TRUE(monitors.writeFlowNetworkMonitor(store));
    ASSERT_EQ(monitors.addMonitor({"t", "Temperatures", 3, {"Inlet"}}), 1u);
    monitors.recordValues({.projectStep = 2}, 0, {{0, {2}}, {1, {3}}});
    ASSERT_TRUE(monitors.writeFlowNetworkMonitor(store));
    const std::string text = readFile(store.getFlowNetworkMonitorFileName());
    std::size_t steps = 0, histories = 0;
    for (auto at = text.find("<ProjectStep>"); at != std::string::npos; at = text.find("<ProjectStep>", at + 1))
        ++steps;
    for (auto at = text.find("<History>"); at != std::string::npos; at = text.find("<History>", at + 1))
        ++histories;
    EXPECT_EQ(steps, 2u);
    EXPECT_EQ(histories, 4u) << text;
}

TEST_F(FlowNetworkFiles, OfTheStepsThatAreNotRecordedOnlyTheLastIsCommitted)
{
    solve(1, false);
    solve(2, true);
    control.commitStep(nullptr);
    solve(3, false);
    solve(4, false);
    control.commitStep(nullptr);
    ASSERT_EQ(control.history().size(), 2u);
    EXPECT_EQ(control.history().back().step.projectStep, 4);
    EXPECT_EQ(control.monitors.history().entries().size(), 2u);
}

TEST_F(FlowNetworkFiles, AnEarlyTimeStepThatHasNotConvergedIsRemembered)
{
    ThermalFluidNetwork& network = control.find(0)->network;
    network.graph.edges()[0].attribute = LossCoefficientFunctor(1000, 1e-3);
    network.settings.maximumIterations = 3;
    network.setTimes(std::vector<double>(30));
    network.solve(false);
    ASSERT_TRUE(network.convergence.back().converged);
    ASSERT_TRUE(control.write(store) && copy.read(store));
    EXPECT_FALSE(copy.find(0)->converged());
}

TEST_F(FlowNetworkFiles, AResetTakesOnlyLinkedNetworksBackAndLeavesTheControlCopiedFrom)
{
    FlowNetworkData& linked = *control.find(1);
    linked.network.setTimes({0, 10, 20});
    linked.savedNetwork = linked.network;
    linked.network.setCurrentTimeStep(2);
    control.find(0)->network.setTimes({0, 10, 20}); // stands alone
    control.find(0)->savedNetwork = control.find(0)->network;
    control.find(0)->network.setCurrentTimeStep(2);
    copy = control;
    copy.resetNetworks();
    EXPECT_EQ(copy.find(1)->network.currentTimeStep(), 0u);
    EXPECT_EQ(copy.find(0)->network.currentTimeStep(), 2u);
    EXPECT_EQ(linked.network.currentTimeStep(), 2u);

    linked.network = {}; // steady, with no fault that would allow a reset
    linked.network.graph.addFluid({1000, 1e-3, 4000});
    control.resetNetworks();
    EXPECT_EQ(linked.network.graph.nodes().size(), 0u);
}

TEST_F(FlowNetworkFiles, AContinuedRunTakesTheStepsOfTheStoredChildOrGoesBackToTheStartStep)
{
    FlowNetworkCntrl stored;
    for (const char* id : {"child", "stray"}) {
        FlowNetworkData& data = stored.addNetwork(id, id);
        data.link3D = Link::Air;
        data.network.setTimes(std::vector<double>(12));
        data.network.setCurrentTimeStep(10);
        data.savedNetwork = data.network;
        data.savedNetwork->setCurrentTimeStep(9);
    }
    stored.childToParent["stray"] = "nowhere";
    ASSERT_TRUE(stored.write(store));
    control.childToParent["child"] = "two";
    control.childToParent["stray"] = "nowhere";
    FlowNetworkData& parent = *control.find(1);
    parent.savedNetwork = parent.network;

    for (const auto& [start, working, saved] :
         {std::tuple{std::optional<int>{4}, 5u, 4u}, {std::nullopt, 10u, 9u}, {-1, 10u, 9u}, {10, 10u, 9u}}) {
        control.synchroniseTimeSteps(store, start);
        EXPECT_EQ(parent.network.currentTimeStep(), working) << start.value_or(-99);
        EXPECT_EQ(parent.savedNetwork->currentTimeStep(), saved) << start.value_or(-99);
        EXPECT_EQ(control.find(0)->network.currentTimeStep(), 0u);
    }
}

TEST(FlowNetworkModels, AnOldCoolingUnitIsWrittenInTheNewForm)
{
    std::istringstream old("  Unit 1\n FlowNetworkIndex= 2\n ACUInletIndices= 7 3\n ACUOutletIndices= 5 6\n"
                           " ACUCoilIndices= 3 4\n ACUBypassIndices= 3 5\n ValveFraction= 0.25\n"
                           " EarlierInletTemp= 3 9.5\n");
    const auto model = CWFlowNetworkModel::createForBlock(old, 2);
    model->readSettings(old, 2);
    EXPECT_EQ(model->inletNode, 3u);
    std::stringstream text;
    model->writeSettings(text);
    EXPECT_EQ(text.str(), "  CWFlowNetworkACU\n  Unit 1\n    FlowNetworkIndex= 2\n    InletIndices= 7 3\n"
                          "    OutletIndices= 5 6\n    EarlierInletTemp= 3 9.5 \n    ACUCoilIndices= 3 4\n"
                          "    ACUBypassIndices= 3 5\n    ValveFraction= 0.25\n");
    std::istringstream unknown("  CWFlowNetworkPump\n");
    EXPECT_THROW(CWFlowNetworkModel::createForBlock(unknown, 4), std::runtime_error);
}

// A sensor's record gained the number of the project's sensor at version 4; a name line without a name keeps the
// model's own.
TEST(FlowNetworkModels, ASensorRecordOfEitherVersionReadsAndIsWrittenWhole)
{
    const std::string head = "  CWFlowNetworkSensor\n  \n    FlowNetworkIndex= 1\n    InletIndices= 7 3\n"
                             "    OutletIndices= 5 6\n    EarlierInletTemp= 3 9.5 \n    NetworkSensorIndex= 2\n";
    for (const auto& [version, tail, number] :
         {std::tuple{3, "", FNSolver::noIndex}, {4, "    VentrixSensorNumber= 5\n", std::size_t{5}}}) {
        std::istringstream text(head + tail);
        const auto model = CWFlowNetworkModel::createForBlock(text, version);
        model->readSettings(text, version);
        const auto& sensor = dynamic_cast<const CWFlowNetworkSensorModel&>(*model);
        EXPECT_EQ(sensor.name, "CWFlowNetwork") << version;
        EXPECT_EQ(sensor.networkSensorIndex, 2u) << version;
        EXPECT_EQ(sensor.cfdSensorNumber, number) << version;
        EXPECT_EQ(sensor.inletPartnerNode, 7u) << version;
        EXPECT_EQ(sensor.earlierInletTemp, (NetworkValue{VariableStatus::Solved, 9.5})) << version;
        std::ostringstream written;
        model->writeSettings(written);
        EXPECT_EQ(written.str(), "  CWFlowNetworkSensor\n  CWFlowNetwork\n" + head.substr(head.find("    Flow")) +
                                     "    VentrixSensorNumber= " + std::to_string(number) + "\n")
            << version;
    }
}

// A boundary's record gained a line at each version; a connection named other than exactly "CFDDomain" is a compact
// model's.
TEST(FlowNetworkModels, ABoundaryRecordOfTheFirstVersionKeepsWhatItLacksAndTheNewestIsWrittenWhole)
{
    std::istringstream first("  Inlet\n    FlowNetworkIndex= 2\n    BndryIndices= 4 5\n    Normal= 1 0 0\n");
    FlowNetworkModel old;
    old.readSettings(first, 1);
    EXPECT_EQ(old.name, "Inlet");
    EXPECT_EQ(old.flowNetworkIndex, 2u);
    EXPECT_EQ(old.connectedNode, 4u);
    EXPECT_EQ(old.boundaryNode, 5u);
    EXPECT_EQ(old.normal, (std::array<double, 3>{1, 0, 0}));
    EXPECT_EQ(old.connectionType, NetworkBoundary::Connection::Domain);
    EXPECT_EQ(old.flowDirection, (std::array<double, 3>{}));
    EXPECT_EQ(old.openArea, 0);
    EXPECT_EQ(old.boundaryPressureOption, FlowNetworkModel::PressureOption::MeanOfLinkedBoundaries);
    EXPECT_EQ(old.volumeFlowRate, NetworkValue());

    const std::string newest = "  Inlet\n    ConnectionType= {}\n    FlowNetworkIndex= 2\n    BndryIndices= 4 5\n"
                               "    Normal= 1 0 0\n    FlowDir= 0 1 0\n    OpenArea= 0.5\n"
                               "    BoundaryPressureOpt= 1\n    VolumeFlowRate= 3  0.25\n";
    std::istringstream text(fmt::format(fmt::runtime(newest), "cfddomain"));
    FlowNetworkModel model;
    model.readSettings(text, 6);
    EXPECT_EQ(model.connectionType, NetworkBoundary::Connection::CompactModel);
    EXPECT_EQ(model.volumeFlowRate, (NetworkValue{VariableStatus::Solved, 0.25}));
    std::ostringstream written;
    model.writeSettings(written);
    EXPECT_EQ(written.str(), fmt::format(fmt::runtime(newest), "CompactModel"));
}

TEST(FlowNetworkModels, ABoundaryTakesTheFirstOfTwoEdgesAndWithoutANetworkOrANodeHasNoValues)
{
    FlowNetworkModel fresh;
    std::stringstream text;
    fresh.writeSettings(text);
    EXPECT_THAT(text.str(), HasSubstr("\n    FlowNetworkIndex= 18446744073709551615\n"));
    std::istringstream wrong("  Boundary\n    NetworkIndex= 3\n");
    EXPECT_THAT([&] { fresh.readSettings(wrong, 1); },
                testing::ThrowsMessage<std::runtime_error>(
                    "Error reading Flow Network Index\nEncountered NetworkIndex= instead of FlowNetworkIndex=\n"));

    FlowNetworkCntrl control;
    Graph& graph = control.addNetwork("one", "").network.graph;
    makeRow(control.find(0)->network, 2);
    graph.addEdge(1, 0, ConstantResistance(100)); // the second edge between nodes 0 and 1, against the first
    graph.edges()[0].flow = {VariableStatus::Solved, 2};
    graph.edges()[2].flow = {VariableStatus::Solved, 5};

    const auto boundary = [&](std::size_t index, std::size_t connected, std::size_t node, std::string name) {
        FlowNetworkModel model;
        model.name = std::move(name);
        model.flowNetworkIndex = index;
        model.connectedNode = connected;
        model.boundaryNode = node;
        model.link(control);
        return model;
    };
    FlowNetworkModel inNetwork = boundary(0, 1, 0, "a");
    std::ostringstream log;
    inNetwork.updateCachedValues(log);
    EXPECT_EQ(inNetwork.volumeFlowRate.status, VariableStatus::Solved);
    EXPECT_DOUBLE_EQ(inNetwork.volumeFlowRate.value, -2.0 / 1000); // node 0 is the first edge's first node
    EXPECT_EQ(inNetwork.fluid.density, 1000);

    for (auto unlinked : {boundary(1, 0, 1, "beyond the last network"), boundary(0, 0, 7, "beyond the last node")}) {
        std::ostringstream lines;
        unlinked.updateCachedValues(lines);
        EXPECT_EQ(unlinked.fluid.density, 0) << unlinked.name;
        EXPECT_EQ(unlinked.fluid.viscosity, 0) << unlinked.name;
        EXPECT_EQ(unlinked.fluid.specificHeat, 0) << unlinked.name;
        EXPECT_EQ(unlinked.volumeFlowRate, NetworkValue()) << unlinked.name;
    }
    std::ostringstream lines;
    FlowNetworkModel noNetwork = boundary(1, 0, 1, "");
    noNetwork.updateCachedValues(lines);
    const std::string said = lines.str();
    std::size_t count = 0;
    for (auto at = said.find("No valid value"); at != std::string::npos; at = said.find("No valid value", at + 1))
        ++count;
    EXPECT_EQ(count, 3u) << said;

    // Names are not compared; type codes are.
    EXPECT_TRUE(boundary(0, 1, 0, "a").equals(boundary(0, 1, 0, "b")));
    EXPECT_FALSE(boundary(0, 1, 0, "a").equals(boundary(1, 1, 0, "a")));
    CWFlowNetworkHXModel exchanger;
    exchanger.flowNetworkIndex = 0;
    EXPECT_FALSE(boundary(0, 1, 0, "a").equals(exchanger));
    EXPECT_FALSE(exchanger.equals(boundary(0, 1, 0, "a")));
}

TEST(FlowNetworkModels, TheValveMovesATenthOfTheWayInSinglePrecisionSteps)
{
    // The two weights are the single-precision 0.1 and 0.9, not 1 - 0.9 worked out in single precision.
    for (const auto& [from, position] : {std::pair{0.0, 1.0f}, {0.5, 0.0f}, {0.25, 0.75f}}) {
        CWFlowNetworkACUModel unit;
        unit.valveFraction = from;
        unit.moveValveTowards(position);
        EXPECT_EQ(unit.valveFraction, double{0.1f} * position + double{0.9f} * from) << from << " to " << position;
    }
}

TEST(FlowNetworkModels, TheValveScalesItsCoilAndBypassAndAPositionBelowShutShutsTheCoil)
{
    FlowNetworkCntrl control;
    ThermalFluidNetwork& network = control.addNetwork("one", "").network;
    makeRow(network, 3);
    CWFlowNetworkACUModel unit;
    unit.flowNetworkIndex = 0;
    unit.coilFromNode = 1;
    unit.coilToNode = 2;
    unit.bypassFromNode = 2;
    unit.bypassToNode = 3;
    unit.link(control);
    constexpr double shut = std::numeric_limits<double>::max();
    const auto factor = [&](std::size_t edge) {
        const auto* scaling = ResistanceModulators::get<ScalingFunctor>(network.graph.edges()[edge].attribute.modulator);
        return scaling ? scaling->factor : std::nan("");
    };
    for (const auto& [fraction, coil, bypass] : {std::tuple{0.25, 4.0, 1 / 0.75}, {1.0, 1.0, shut}, {1.5, 1 / 1.5, shut},
                                                 {0.0, shut, 1.0}, {-0.25, shut, 1 / 1.25}}) {
        unit.valveFraction = fraction;
        unit.applyValve();
        EXPECT_DOUBLE_EQ(factor(1), coil) << fraction;
        EXPECT_DOUBLE_EQ(factor(2), bypass) << fraction;
    }
}

struct Coupling : testing::Test {
    Support::TestModel model{Support::boxGrid({2, 2, 1}, {2, 2, 1})};
    FlowNetworkCoupling coupling{model};
    FlowNetworkData& data = coupling.control.addNetwork("net", "Net");

    Coupling()
    {
        model.addFlowVariables();
        model.addVariable(VariableNames::temperature, 20);
        data.link3D = Link::AirAndLiquid;
    }

    /// The coolant enters from node `inlet` and leaves from the next.
    VolumeRegion& addDevice(RegionAttribute& device, std::size_t inlet)
    {
        auto& link = model.add<CWFlowNetworkHXModel>();
        link.flowNetworkIndex = 0;
        link.inletNode = inlet;
        link.outletSourceNode = inlet + 1;
        link.outletNode = inlet + 2;
        return model.addVolume({}, {&device, &link});
    }

    FlowNetworkModel& addBoundary(int row, std::size_t connected, std::size_t boundary)
    {
        auto& link = model.add<FlowNetworkModel>();
        link.flowNetworkIndex = 0;
        link.connectedNode = connected;
        link.boundaryNode = boundary;
        link.normal = link.flowDirection = {1, 0, 0};
        FixFlow& flow = model.addFixFlow(0);
        flow.option = FixFlowOption::External;
        model.addFaces(0, 0, 1, {&flow, &link, &model.addEnvironment({{VariableNames::temperature, 35}})},
                       CFDGeometry::Box{{-1, 1.0 * row, 0}, {1, row + 1.0, 1}});
        return link;
    }

    FaceRegion& boundary(int row) { return *model.regions.flowNetworkFaceRegions.at(row); }

    void iterate(int count)
    {
        for (int i = 0; i < count; ++i) {
            coupling.UpdateFlowNetworks(false);
            coupling.SolveFlowNetworks(false);
        }
    }
};

TEST_F(Coupling, TheCoolantPassesFromDeviceToDevice)
{
    makeRow(data.network, 6); // 1 kg/s
    auto& server = model.add<EquipmentHeat>();
    server.value = 10000;
    server.liquidCoolingFraction = 0.8f;
    server.liquidSpecificHeat = 4000;
    auto& plate = model.add<CompactColdPlateHeat>();
    plate.coolantOutletTemperature = 17;
    auto& exchanger = model.add<HeatExchanger>();
    exchanger.coolantOutletTemperature = 19;
    addDevice(server, 0);
    addDevice(plate, 2);
    addDevice(exchanger, 4);
    model.regions.numberRegions();
    model.regions.rebuildRegionLists();
    coupling.InitialiseFlowNetworks();
    iterate(2);

    EXPECT_NEAR(server.liquidFlowRate, 1e-3, 1e-8);
    EXPECT_NEAR(plate.coolantInletTemperature, 12, 1e-4);
    EXPECT_EQ(plate.coolantSpecificHeat, 4000);
    EXPECT_EQ(exchanger.coolantInletTemperature, 17);
    EXPECT_NEAR(exchanger.coolantFlowRate, 1, 1e-5);
    EXPECT_EQ(data.network.graph.getNode(6).temperature.value, 19);
}

// Every value that crosses between the network and the regions has its line in the coupling log, with the value that
// was passed: the lines below are the values found by hand for three devices on a row of 1 kg/s of water at 10 °C.
TEST_F(Coupling, EveryValuePassedHasItsLineInTheCouplingLog)
{
    makeRow(data.network, 6);
    auto& server = model.add<EquipmentHeat>();
    server.value = 10000;
    server.liquidCoolingFraction = 0.8f;
    server.liquidSpecificHeat = 4000;
    auto& plate = model.add<CompactColdPlateHeat>();
    plate.coolantOutletTemperature = 17;
    auto& exchanger = model.add<HeatExchanger>();
    exchanger.coolantOutletTemperature = 19;
    const std::pair<RegionAttribute*, const char*> devices[] = {
        {&server, "Rack"}, {&plate, "Plate"}, {&exchanger, "Coil"}};
    for (std::size_t device = 0; device < 3; ++device) {
        VolumeRegion& region = addDevice(*devices[device].first, 2 * device);
        region.name = devices[device].second;
        region.attribute<CWFlowNetworkModel>()->name = region.name + " link";
    }
    model.regions.numberRegions();
    model.regions.rebuildRegionLists();
    coupling.InitialiseFlowNetworks();
    iterate(2);
    coupling.finishStep(false); // which writes the step and flushes the log

    const std::string log = readFile(model.store.get1d3dLogFileName());
    for (const char* line : {
             "Initialising Flow Networks\n",
             "  Updating from Flow Networks\n",
             "    Network IT: Rack link to Region: Rack; set liquid temperature to 10\n",
             "    Network IT: Rack link to Region: Rack; set liquid flow rate to 0.001\n",
             "    Network Cold Plate: Plate link to Region: Plate; set coolant temperature to 12\n",
             "    Network Cold Plate: Plate link to Region: Plate; set coolant flow rate to 0.001\n",
             "    Network Cold Plate: Plate link to Region: Plate; set coolant density to 1000\n",
             "    Network Cold Plate: Plate link to Region: Plate; set coolant specific heat to 4000\n",
             "    Network HX: Coil link to Region: Coil; set coolant temperature to 17\n",
             "    Network HX: Coil link to Region: Coil; set coolant mass flow rate to 1\n",
             "  Updating Flow Networks\n",
             // 8 kW into 1 kg/s at 4,000 J/(kg K) warms the water by 2 K
             "    Region: Rack to Network IT Equipment: Rack link; set IT Equipment liquid outlet temperature to 12\n",
             "    Region: Plate to Network Cold Plate: Plate link; set Cold Plate coolant outlet temperature to 17\n",
             "    Region: Coil to Network HX: Coil link; set heat exchanger outlet temperature to 19\n",
         })
        EXPECT_THAT(log, HasSubstr(line));
    EXPECT_LT(log.find("  Updating Flow Networks\n"), log.find("  Updating from Flow Networks\n"))
        << "the regions' values go to the networks before the first network solve";
}

TEST_F(Coupling, LinkedSuppliesShareTheirMeanPressureAndAResistanceReplacesTheirEdge)
{
    makeRow(data.network, 2, {1.2, 2e-5, 1000});
    Graph& graph = data.network.graph;
    graph.addEdge(1, graph.addNode({.pressure = {VariableStatus::Datum, 0}}), ConstantResistance(100));
    addBoundary(0, 1, 2);
    FlowNetworkModel& second = addBoundary(1, 1, 3);
    model.init();
    model.setField(*model.variables.pressure(), [](const auto& point) { return point.y < 1 ? 10 : 30; });
    coupling.InitialiseFlowNetworks();
    iterate(30);
    EXPECT_EQ(graph.getNode(2).pressure.value, 20);
    EXPECT_NEAR(boundary(0).attribute<FixFlow>()->flow, (200 - 20) / 300.0 / 1.2, 1e-5);

    auto& resistance = model.add<FaceResistance>();
    resistance.inertialResistance = 50;
    boundary(1).attach(resistance);
    second.boundaryPressureOption = FlowNetworkModel::PressureOption::Own;
    iterate(1);
    const double speed = second.volumeFlowRate.value; // through 1 m²
    EXPECT_NEAR(second.pressure.value - 30, 50 * 1.2 * speed * speed / 2, 1e-3);
}

// Two spaces walled off from each other whose openings a network joins: their pressures are tied through it, and to
// the datum of the network, so they form one cluster whose level no reference cell needs to hold.
TEST_F(Coupling, SpacesThatANetworkJoinsAreOneClusterWithALinkedPressure)
{
    makeRow(data.network, 2, {1.2, 2e-5, 1000});
    Graph& graph = data.network.graph;
    graph.addEdge(1, graph.addNode({.pressure = {VariableStatus::Datum, 0}}), ConstantResistance(100));
    addBoundary(0, 1, 2);
    addBoundary(1, 1, 3);
    model.addFaces(1, 1, highSide, {&model.add<Blockage>()});
    model.init();
    coupling.linkModels(); // as the project does when it reads the attributes
    SolutionRegionCntrl& spaces = model.solutionRegions;
    spaces.createFlowSolutionRegions();
    ASSERT_EQ(spaces.solutionRegions.size(), 2u);
    for (const auto& space : spaces.solutionRegions) {
        EXPECT_TRUE(space->hasFixFlow);
        EXPECT_TRUE(space->has1DPressureLink);
    }
    EXPECT_EQ(spaces.clusters, (Clusters{{0, 1}}));
    EXPECT_EQ(spaces.pressureLinkClusters, (Clusters{{0, 1}}));
    EXPECT_EQ(spaces.couplingClusters, (Clusters{{0}, {1}}));
    ASSERT_EQ(spaces.pressureData.size(), 1u);
    EXPECT_EQ(spaces.pressureData[0].cell, -1);
}

TEST_F(Coupling, AFixedFlowDrivesTheNetwork)
{
    makeRow(data.network, 2, {1.2, 2e-5, 1000});
    data.network.graph.getNode(0).temperature = {};
    data.network.setMassFlow(2, 1, 0);
    const FlowNetworkModel& link = addBoundary(0, 1, 2);
    model.init();
    boundary(0).attribute<FixFlow>()->flow = 0.5;
    coupling.InitialiseFlowNetworks();

    EXPECT_NEAR(link.pressure.value, 200 + 0.6 * 100, 1e-3);
    EXPECT_EQ(link.temperature.value, 35);
    EXPECT_NEAR(link.estimateBoundaryFlow().value(), -0.6, 1e-6);
}

TEST_F(Coupling, ANetworkCancelledAfterTheLastSavedStepGoesBackWithTheFlowField)
{
    TransientCntrl& schedule = model.transient;
    schedule.SetUniformTimeSteps(100, 10);
    data.setTimeSteps(schedule);
    schedule.SetStep(7);
    coupling.startTimeStep();
    coupling.stopWithinTimeStep();

    schedule.SetStep(4);
    coupling.startTimeStep();
    EXPECT_EQ(data.network.getCurrentTime(), 40);
    EXPECT_EQ(data.savedNetwork->getCurrentTime(), 40);
}

TEST_F(Coupling, OnlyALinkedNetworkThatFailsEndsTheRun)
{
    makeRow(data.network, 1);
    for (Node& node : data.network.graph.nodes())
        node.pressure = {};
    EXPECT_THAT([&] { coupling.InitialiseFlowNetworks(); },
                testing::ThrowsMessage<LinkedWaterNetworkError>(
                    testing::StartsWith("Error encountered in linked liquid-side Flow Network:\n")));
    data.link3D = Link::None;
    coupling.InitialiseFlowNetworks();
    FlowNetworkCntrl stored;
    stored.read(model.store);
    EXPECT_THAT(stored.GetRegionErrorMsg(), HasSubstr("under-constrained"));

    model.add<FlowNetworkModel>().flowNetworkIndex = 1;
    EXPECT_THAT([&] { coupling.InitialiseFlowNetworks(); },
                testing::ThrowsMessage<std::runtime_error>(HasSubstr("Failed to find Flow Network")));
}

} // namespace
