// A solve that is broken off, in any way, and taken up again gives the answer of the unbroken one.

#include "Support/GeneratedModel.h"
#include "Support/NestrelRun.h"
#include "Support/SolvedCase.h"
#include "Support/Verify.h"
#include "Ventrix/Attributes/Controls/Controller.h"
#include "Ventrix/Store/CheckPointStore.h"

#include <gmock/gmock.h>

#include <csignal>
#include <fstream>

namespace {

using namespace Support;
using testing::HasSubstr;
namespace fs = std::filesystem;

std::string blockInDuct(const std::string& control)
{
    return "<Room_Project><Solution_Control Refinement_Levels='0' Gravity='No' Ambient_Temperature='18 C' " + control +
           R"(/>
      <Material id="alloy" Density="300" Specific_Heat="100" Conductivity="20"/>
      <Room Name="Duct" Width="2 m" Height="0.5 m" Depth="0.5 m">
        <Vent Name="Inlet" Height="0.5" Depth="0.5" Flow_Rate="0.25 m3/s" Temperature="18 C"/>
        <Vent Name="Outlet" X_Location="2" Height="0.5" Depth="0.5"/>
        <Heat_Source Name="Heater" X_Location="0.25" Width="0.25" Height="0.25" Depth="0.5" Heat_Dissipated="1 kW"/>
        <Solid_Obstruction Name="Block" X_Location="0.75" Z_Location="0.125" Width="0.25" Height="0.25" Depth="0.25"
                           MaterialLink="alloy" Heat_Dissipated="20 W"/>
      </Room></Room_Project>)";
}

double largestDifference(const ProjectData::ProjectStore& a, const ProjectData::ProjectStore& b, double time = -1)
{
    const Results first(a, time), second(b, time);
    double largest = 0;
    for (int cell = 0; cell < first.grid().cellCount(); ++cell)
        largest = std::max(largest, std::abs(first.temperature(cell) - second.temperature(cell)));
    return largest;
}

struct Road {
    const char* grid;
    const char* ranks;

    friend std::ostream& operator<<(std::ostream& out, const Road& road)
    {
        return out << (road.grid[0] == 'S' ? "Structured" : "MultiLevel") << road.ranks;
    }
};

class Restart : public testing::TestWithParam<Road> {
protected:
    const ScopedVariable yields{"OMPI_MCA_mpi_yield_when_idle", "1"}, noSearch{"OMPI_MCA_pml", "ob1"};

    static std::string model(const std::string& control)
    {
        return blockInDuct(std::string("Maximum_Cell_Size='0.0625' Grid_Type='") + GetParam().grid + "' " + control);
    }
    static NestrelRun::Options with(NestrelRun::Options options = {})
    {
        options.insert(options.end(), {"-np", GetParam().ranks});
        return options;
    }
    static std::string named(const std::string& name) { return name + "/" + testing::PrintToString(GetParam()); }

    /// Kills the runner and its ranks as soon as the condition holds.
    static void killWhen(NestrelRun& run, const NestrelRun::Options& options, const std::function<bool()>& condition)
    {
        Process solve(run.command(with(options)));
        while (!condition())
            ASSERT_FALSE(solve.hasEnded()) << solve.output();
        solve.signal(SIGKILL);
        const std::string rank = programPath("Ventrix") + '\0' + run.store.getParallelSolverFileName() + '\0';
        const auto killRanks = [&] {
            int found = 0;
            for (const auto& entry : fs::directory_iterator("/proc"))
                if (std::string line; std::getline(std::ifstream(entry.path() / "cmdline"), line) && line == rank)
                    found += kill(std::stoi(entry.path().filename()), SIGKILL) == 0;
            return found == 0;
        };
        EXPECT_TRUE(waitUntil(killRanks));
        run.finish(solve.wait());
    }
};

TEST_P(Restart, ASteadyRunThatIsKilledWhileItStoresACheckpointGoesOnFromTheLast)
{
    NestrelRun unbroken(model("Termination_Factor='0.1'")), killed(model("Termination_Factor='0.1'"));
    unbroken.solve(with());

    const ProjectData::CheckPointStore checkPoints(killed.store, killed.store.getTopLevelDirectoryName());
    killWhen(killed, {"-checkPointInterval", "4", "-checkPointCount", "3"}, [&] {
        return fs::exists(checkPoints.checkPointProjectFile(2)) &&
               fs::exists(checkPoints.temporaryStore().getStoreDirectoryName());
    });
    killed.solve(with({"-continueFromCheckPoint", "-checkPointInterval", "50", "-checkPointCount", "3"}));
    EXPECT_THAT(killed.output, HasSubstr("Checkpoint Restored"));
    verify(named("killed-steady-run-K"), largestDifference(unbroken.store, killed.store), 0, 0.05);
}

TEST_P(Restart, ATransientRunGoesOnFromAKillOrFromAChosenStep)
{
    const std::string text = model("Time_Varying='Yes' End_Time='4' Time_Step='0.25' Save_Interval='0.5'");
    NestrelRun unbroken(text), broken(text);
    unbroken.solve(with());

    const NestrelRun::Options listsSteps{"-checkPointInterval", "1", "-checkPointCount", "9"};
    const auto solverStore = GetParam().ranks == std::string("1") ? broken.store : broken.store.domainStore(0);
    killWhen(broken, listsSteps, [&] { return fs::exists(solverStore.getFieldsFileName(6)); });
    broken.solve(with(listsSteps));
    const std::string history = readFile(broken.store.getFileName("convergence"));
    EXPECT_THAT(broken.output, HasSubstr("Processing Progress History"));
    EXPECT_EQ(history.find("Time Step= 3 "), history.rfind("Time Step= 3 ")) << "a saved step was solved again";
    verify(named("killed-transient-run-K"), largestDifference(unbroken.store, broken.store), 0, 0.01);

    for (const std::string road : {"-solve", "-resumeSolve"}) {
        if (road == "-resumeSolve") // it needs the ranks' stores, which a finished solve has merged
            for (const char* stage : {"-distributeDataForCFDSolving", "-runSolver"}) {
                NestrelRun::Options options = listsSteps;
                options.insert(options.end(), {stage, stage == std::string("-runSolver") ? "-continue" : "-restart"});
                ASSERT_EQ(broken.run(with(options)), 0) << broken.output;
            }
        NestrelRun::Options options = listsSteps;
        options.insert(options.end(), {road, "-checkPointNumber", "5"});
        broken.solve(with(options));
        EXPECT_THAT(readFile(broken.store.getFileName("convergence")), HasSubstr("restored to time step 6 Time 1.5 s"));
        for (const double time : {1, 2, 4})
            verify(named("transient-from-step-K"), largestDifference(unbroken.store, broken.store, time), 0, 0.01);
    }
}

INSTANTIATE_TEST_SUITE_P(, Restart, testing::Values(Road{"Multi Level", "1"}, Road{"Structured", "1"}),
                         testing::PrintToStringParamName());
INSTANTIATE_TEST_SUITE_P(Slow, Restart, testing::Values(Road{"Multi Level", "2"}, Road{"Structured", "2"}),
                         testing::PrintToStringParamName());

TEST(Restarts, ACoarserGridsSolutionLeadsToTheSameAnswerSooner)
{
    for (const std::string grid : {"Multi Level", "Structured"}) {
        const auto duct = [&](const std::string& size) {
            return blockInDuct("Termination_Factor='0.1' Grid_Type='" + grid + "' Maximum_Cell_Size='" + size + "'");
        };
        GeneratedModel coarse(duct("0.125")), fromRest(duct("0.0625")), started(duct("0.0625"));
        coarse.solve();
        fromRest.solve();
        started.options.initialiseFrom = coarse.store.getStoreDirectoryName();
        started.solve();
        verify("from-coarser-grid-K/" + grid.substr(0, 5), largestDifference(fromRest.store, started.store), 0, 0.05);
        std::cout << started.iterations << " iterations in place of " << fromRest.iterations << '\n';
        EXPECT_LT(started.iterations, fromRest.iterations);

        started.control().setValue("Grid Type", grid == "Structured" ? "Multi Level" : "Structured");
        EXPECT_THAT([&] { started.solve(); },
                    testing::ThrowsMessage<std::runtime_error>(HasSubstr("solution cannot be initialized from a")));
    }
}

TEST(Restarts, AHallWithoutCoolingWarmsAsItsEnergyBalanceSays)
{
    NestrelRun hall(exampleText("cooling-failure.xml"));
    hall.solve();
    const auto meanAt = [&](double time) {
        const Results results(hall.store, time);
        double sum = 0, volume = 0;
        for (int cell = 0; cell < results.grid().cellCount(); ++cell)
            if (results.grid().isFlowCell(cell)) {
                sum += results.temperature(cell) * results.grid().cellVolume(cell);
                volume += results.grid().cellVolume(cell);
            }
        return sum / volume;
    };
    constexpr double air = 4.8 * 4.8 * 3.6 - 4 * 0.6 * 2 * 1.2 - 1.2 * 1.2 * 0.6;
    verifyRelative("cooling-failure-K/s", (meanAt(80) - meanAt(40)) / 40, 8000 / (1.19 * 1005 * air), 0.01);
}

TEST(Restarts, KeepRadiationFactorsAndPotentialsJustWhileTheyFit)
{
    GeneratedModel bar(exampleText("bus-bar.xml"));
    bar.control().setValue("Radiation Model", "Full");
    bar.control().setValue("Ray Samples", "500");
    bar.control().setValue("Termination Factor", "1e6");
    bar.solve();
    const auto keptAfter = [&](const char* entity, const char* name, const char* value) {
        (entity ? bar[entity] : bar.control()).setValue(name, value);
        bar.generate();
        return std::pair(fs::exists(bar.store.getFileName("absorptionfactor")),
                         fs::exists(bar.store.getJouleHeatingBoundariesFileName()));
    };

    bar.options.continueSolution = true;
    EXPECT_EQ(keptAfter("Inlet", "Temperature", "25 C"), std::pair(true, true));
    EXPECT_EQ(keptAfter("Feed", "Current", "500 A"), std::pair(true, false));
    bar.options.continueSolution = false;
    EXPECT_EQ(keptAfter("Feed", "Current", "400 A"), std::pair(true, false));
    EXPECT_EQ(keptAfter(nullptr, "Default Emissivity", "0.5"), std::pair(false, false));
}

TEST(Restarts, AnEditElsewhereLeavesAControllerWhereItWas)
{
    for (const char* ranks : {"1", "2"}) {
        const ScopedVariable yields("OMPI_MCA_mpi_yield_when_idle", "1");
        NestrelRun hall(roomModel("Maximum_Cell_Size='0.6' Refinement_Levels='0' Number_of_Iterations='150'",
                                  "Width='3' Height='2.4' Depth='3'", R"(
            <Air_Cooling_Unit Name="Unit" Flow_Pattern="In Row" X_Location="0.6" Z_Location="0.6" Width="0.6" Height="1.8"
                Depth="1.2" Flow_Rate="1" Supply_Temperature="10" Cooling_Capacity="20 kW" Set_Point="24" Control_Sensors="s"/>
            <Heat_Source Name="Load" X_Location="1.8" Width="0.6" Height="0.6" Depth="0.6" Heat_Dissipated="3 kW"/>
            <Sensor id="s" Name="Probe" X_Location="0.9" Y_Location="0.9" Z_Location="0.3"/>)"));
        const auto output = [&] {
            return Results(hall.store).project().attributes().all<Ventrix::Controller>().at(0)->currentOutput;
        };
        ASSERT_EQ(hall.run({"-np", ranks}), 0) << hall.output;
        const double settled = output();

        hall["Load"].setValue("Heat Dissipated", "3.001 kW");
        hall.control().setValue("Number of Iterations", "1");
        hall.save();
        ASSERT_EQ(hall.run({"-np", ranks}), 0) << hall.output;
        verifyRelative(std::string("controller-after-edit/") + ranks, output(), settled, 0.02);
    }
}

} // namespace
