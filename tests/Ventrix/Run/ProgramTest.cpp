// The Ventrix program, as the solve job sees it: exit code, standard streams and files.

#include "Foundation/CFDProgress/AdditionalCFDProgress.h"
#include "Foundation/CFDProgress/ProgressReader.h"
#include "HeatedDuct.h"
#include "Support/Environment.h"
#include "Ventrix/Project/TempFileReaderWriter.h"
#include "Ventrix/Regions/FaceRegion.h"
#include "Ventrix/Regions/RegionCntrl.h"

#include <algorithm>
#include <filesystem>

using namespace Ventrix;
using namespace Tools::Progress;
using testing::ElementsAre;
using testing::HasSubstr;

namespace {

struct Program : HeatedDuct {
    const std::string inputPath = dir / "input";

    void writeCase()
    {
        builder.write();
        TempFileReaderWriter input;
        input.setProjectStore(store);
        ASSERT_TRUE(input.write(inputPath, false));
    }

    Support::ProcessResult run() const { return Support::run({Support::programPath("Ventrix"), inputPath}); }

    std::vector<ProgressInfo> progress() const
    {
        return CFDProgress::ProgressFileReader(store.getFileName("parallelprogress")).readNew();
    }

    /// The code and the cancelled flag with which the progress stream ends.
    std::pair<int, bool> reportedExit() const
    {
        const std::vector<ProgressInfo> records = progress();
        const auto* exit = records.empty() ? nullptr : records.back().as<ExitCode>();
        return exit ? exit->getData() : std::pair(-1, false);
    }
};

} // namespace

TEST_F(Program, SolvesAndLeavesResultsHistoriesAndProgress)
{
    Monitor::History& followed = outlet.monitor.history;
    followed.enabled[Monitor::MeanOutflowTemperature] = followed.inProgress[Monitor::MeanOutflowTemperature] = true;
    model.settings().writeVariableMinMaxValues = true;
    writeCase();
    Support::writeFile(store.getErrorFileName(), "Divergent, in an earlier run");

    const Support::ProcessResult result = run();
    ASSERT_EQ(result.exitCode, 0) << result.output;
    EXPECT_EQ(reportedExit(), std::pair(0, false));
    EXPECT_FALSE(Project::HasRunTimeError(store));

    const std::vector<int> iterations = numbersAfter("Iteration=  ", result.output);
    EXPECT_EQ(numbersAfter("  Outer Iteration= ", textOf("convergence")), iterations);
    EXPECT_EQ(numbersAfter("Outer Iteration= ", textOf("monitor")), iterations);
    EXPECT_EQ(numbersAfter("Outer Iteration= ", textOf("minmax")), iterations);
    EXPECT_THAT(numbersAfter("Number Of Cells= ", textOf("convergence")), ElementsAre(192, 192));
    EXPECT_THAT(numbersAfter("Number Of Internal X Faces= ", textOf("convergence")), ElementsAre(176, 176));
    EXPECT_THAT(textOf("convergence"), HasSubstr("Run has been finished!"));
    EXPECT_THAT(textOf("convergence"), HasSubstr("Solver Type: Standard\nMixed Precision Solver: Single\n"
                                                 "Flow Solution Procedure: Whole-Field\n\nVariable Solver Settings:\n"
                                                 "Variable Name= "));
    EXPECT_THAT(textOf("convergence"), HasSubstr("\nNumber Of Processes: 1\nMemory Usage: "));
    EXPECT_THAT(textOf("convergence"), HasSubstr("Computer Details:\nComputer Name:    "));
    EXPECT_FALSE(has("1d3dlog")) << "a model without flow networks logs no coupling";

    const auto solved = results();
    EXPECT_TRUE(solved->IsSolutionConverged());
    EXPECT_TRUE(solved->HasCompleteCore(-1));
    EXPECT_EQ(solved->GetNumberOfErrors(), 0);
    const double leaving = solved->findRegion(outlet.index)->monitor.values[Monitor::MeanOutflowTemperature];
    EXPECT_NEAR(leaving - 18, 100 / (0.02 * 1.19 * 1005), 0.05);

    // The last extremes are those of the fields that the run leaves, each at the cell that it names.
    const std::vector<double> temperatures = temperaturesOf(*solved);
    const std::string extremes = textOf("minmax");
    std::istringstream last(extremes.substr(extremes.rfind("Temperature:\n") + 13));
    for (const double expected : {*std::ranges::min_element(temperatures), *std::ranges::max_element(temperatures)}) {
        std::string label, x, y, z, cellLabel, index;
        double value = 0, at = 0;
        last >> label >> value >> x >> at >> y >> at >> z >> at >> cellLabel >> index; // "cell Index=7"
        const int cell = index.starts_with("Index=") ? std::stoi(index.substr(6)) : -1;
        EXPECT_NEAR(value, expected, 1e-4 * std::abs(expected)) << label;
        ASSERT_TRUE(cell >= 0 && cell < std::ssize(temperatures)) << label << cell;
        EXPECT_NEAR(temperatures[cell], value, 1e-4 * std::abs(value)) << label;
    }

    std::vector<double> plotted;
    for (const ProgressInfo& record : progress())
        if (const auto* step = record.as<ProgressStep>())
            plotted.push_back(CFDProgress::AdditionalCFDProgress::of(*step)->data().monitorValues.at(0));
    ASSERT_EQ(plotted.size(), iterations.size());
    EXPECT_NEAR(plotted.back(), leaving, 1e-3);
}

TEST_F(Program, ACancelFileEndsTheRunWithResults)
{
    neverConverge(1000);
    writeCase();
    Support::writeFile(store.getFileName("cancel"), "");

    const Support::ProcessResult result = run();
    ASSERT_EQ(result.exitCode, 0) << result.output;
    EXPECT_THAT(numbersAfter("Iteration=  ", result.output), ElementsAre(1));
    EXPECT_EQ(reportedExit(), std::pair(0, true));
    EXPECT_FALSE(has("cancel"));
    EXPECT_FALSE(Project::HasRunTimeError(store));
    EXPECT_TRUE(has("monitordata"));
    EXPECT_TRUE(has("results"));
    EXPECT_THAT(temperaturesOf(*results()), testing::Contains(testing::Gt(21)));
    EXPECT_FALSE(results()->IsSolutionConverged());
}

TEST_F(Program, ADivergedRunExitsWithZeroAndSaysSoInTheErrorFile)
{
    builder.variable("Temperature").outerLinearRelaxation = 50;
    builder.variable("Temperature").maximumBound = 1e30f;
    builder.variable("Temperature").minimumBound = -1e30f;
    writeCase();

    const Support::ProcessResult result = run();
    ASSERT_EQ(result.exitCode, 0) << result.output;
    EXPECT_THAT(Project::GetRunTimeErrorMessage(store), HasSubstr("Divergent"));
    EXPECT_THAT(textOf("log"), HasSubstr("unable to calculate Temperature"));
    EXPECT_FALSE(has("monitordata"));
    EXPECT_FALSE(has("results"));
    EXPECT_FALSE(results()->IsSolutionConverged());
}

TEST_F(Program, KeepsTheRegionsTemperaturesAndHeatFluxesOnlyWhenItsThermalDataAreMonitored)
{
    model.GetVariableCntrl().storeHeatFluxes = true;
    for (const bool monitored : {false, true}) {
        SCOPED_TRACE(monitored);
        model.settings().monitorThermalData = monitored;
        writeCase();
        for (const char* suffix : {"regtemperature", "regheatflux"})
            std::filesystem::remove(store.getFileName(suffix));

        const Support::ProcessResult result = run();
        ASSERT_EQ(result.exitCode, 0) << result.output;
        EXPECT_EQ(has("regtemperature"), monitored);
        EXPECT_EQ(has("regheatflux"), monitored);
        EXPECT_FALSE(has("boundaryfields")) << "a model without boundary field objects keeps no file of them";
        EXPECT_FALSE(has("regbndrysrc")) << "nor one of the sources of resistor networks that it lacks";
        EXPECT_TRUE(results()->IsSolutionConverged()) << "and the post-processor reads what there is";
    }

    // Without its file the walls take the temperatures of the cells beside them.
    const auto wallTemperatures = [&] {
        const auto project = results();
        std::vector<std::pair<float, float>> walls; // of the surface and of its cell
        const std::vector<double> cells = temperaturesOf(*project);
        for (const FaceRegion* wall : project->GetRegionCntrl().blockedFaceRegions)
            for (std::size_t i = 0; i < wall->faceTemperatures.size(); ++i)
                walls.emplace_back(wall->faceTemperatures[i], static_cast<float>(cells[wall->cells[i]]));
        return walls;
    };
    std::filesystem::remove(store.getFileName("regtemperature"));
    const auto seeded = wallTemperatures();
    ASSERT_FALSE(seeded.empty());
    EXPECT_EQ(std::ranges::count_if(seeded, [](const auto& wall) { return wall.first != wall.second; }), 0);
}

namespace {

/// Prints each error field of the files given, one line a variable: its position and its values as floats. Reads both
/// forms of the file, the binary one uncompressed.
constexpr const char* errorFieldReader = R"(import struct, sys
for path in sys.argv[1:]:
    data = open(path, 'rb').read()
    records = {}
    if data.startswith(b'Fields '):
        lines = data.decode().split('\n')
        at = 1
        for _ in range(int(lines[0].split()[1])):
            index, count = int(lines[at]), int(lines[at + 2])
            records[index] = [struct.unpack('<f', struct.pack('<f', float(v)))[0] for v in lines[at + 3:at + 3 + count]]
            at += 3 + count
    else:
        at = 4
        for _ in range(struct.unpack_from('<i', data)[0]):
            index, count = struct.unpack_from('<ii', data, at)
            records[index] = list(struct.unpack_from('<%df' % count, data, at + 8))
            at += 8 + 4 * count
        assert at == len(data)
    print(' '.join('%d:%s' % (i, ','.join(repr(v) for v in records[i])) for i in sorted(records)))
)";

} // namespace

TEST_F(Program, KeepsTheErrorFieldsOfATextStoreAsThoseOfABinaryOne)
{
    model.GetVariableCntrl().setErrorFields(true);
    writeCase();
    const ProjectData::ProjectStore textStore(dir / "Duct.room", "text");
    model.GetVariableCntrl().binaryFormat = false; // the solver follows the form of the fields it starts from
    model.WriteToStore(textStore);
    TempFileReaderWriter textInput;
    textInput.setProjectStore(textStore);
    ASSERT_TRUE(textInput.write(dir / "textinput", false));

    for (const std::string& input : {inputPath, dir / "textinput"}) {
        const Support::ProcessResult result = Support::run({Support::programPath("Ventrix"), input});
        ASSERT_EQ(result.exitCode, 0) << result.output;
        EXPECT_THAT(result.output, testing::Not(HasSubstr("error field"))) << input;
    }
    EXPECT_THAT(Support::readFile(textStore.getFileName("fields")), testing::StartsWith("Fields "));
    EXPECT_THAT(Support::readFile(textStore.getFileName("errorfields")), testing::StartsWith("Fields 5\n0\n"));

    const Support::ProcessResult read =
        Support::run({"/usr/bin/python3", "-c", errorFieldReader, store.getFileName("errorfields"),
                      textStore.getFileName("errorfields")});
    ASSERT_EQ(read.exitCode, 0) << read.output;
    std::istringstream lines(read.output);
    std::string binaryLine, textLine;
    ASSERT_TRUE(std::getline(lines, binaryLine) && std::getline(lines, textLine)) << read.output;
    EXPECT_EQ(binaryLine, textLine);
    EXPECT_THAT(binaryLine, testing::ContainsRegex("[1-9]e-")) << "an error field of zeros would show nothing";
}

TEST_F(Program, WarnsOfErrorFieldsThatCannotBeWritten)
{
    model.GetVariableCntrl().setErrorFields(true);
    for (const bool binary : {true, false}) {
        SCOPED_TRACE(binary);
        model.GetVariableCntrl().binaryFormat = binary;
        writeCase();
        std::filesystem::create_directories(store.getFileName("errorfields"));
        const Support::ProcessResult result = run();
        ASSERT_EQ(result.exitCode, 0) << result.output;
        std::vector<std::string> warnings;
        for (const ProgressInfo& record : progress())
            if (const auto* warning = record.as<Warning>())
                warnings.push_back(warning->getData());
        EXPECT_THAT(warnings, testing::Contains("Failed to open error field output file!\n"));
        EXPECT_TRUE(has("fields")) << "the other results are saved";
        std::filesystem::remove_all(store.getFileName("errorfields"));
    }
}

/// A stop by the monitors alone does not weigh the residuals: a run that its limit ends before the monitors settle says
/// that they have not, and nothing of the residuals against a stop that ignores them.
TEST_F(Program, ARunThatOnlyItsMonitorsStopSaysAtItsLimitThatTheyHaveNotSettled)
{
    Monitor::History& followed = outlet.monitor.history;
    followed.enabled[Monitor::MeanOutflowTemperature] = followed.inTermination[Monitor::MeanOutflowTemperature] = true;
    TerminationFactor& termination = model.GetTerminationFactor();
    termination.strategy = TerminationStrategy::MonitorsOnly;
    termination.windowSize = 1000; // more samples than the run takes: the monitor cannot settle
    const auto warningsOfARunTo = [&](int lastIteration) {
        model.GetIterationCntrl().lastIteration = lastIteration;
        writeCase();
        const Support::ProcessResult result = run();
        EXPECT_EQ(result.exitCode, 0) << result.output;
        std::vector<std::string> warnings;
        for (const ProgressInfo& record : progress())
            if (const auto* warning = record.as<Warning>())
                warnings.push_back(warning->getData());
        return warnings;
    };
    const std::vector<std::string> limited = warningsOfARunTo(30);
    EXPECT_THAT(limited, testing::Contains("The solve has reached its last iteration without converging: the monitors "
                                           "chosen for its stop have not settled."));
    EXPECT_THAT(limited, testing::Each(testing::Not(HasSubstr("residuals"))));

    // Its residuals go on to the floor of the arithmetic, which ends the run, and it says what the stop awaited.
    EXPECT_THAT(warningsOfARunTo(5000),
                testing::Contains(testing::AllOf(HasSubstr("The residuals have stopped falling at "),
                                                 testing::EndsWith(". The monitors chosen for its stop have not "
                                                                   "settled."))));
}

TEST_F(Program, RefusesAWrongCommandLineOrInputFile)
{
    const auto expectFailure = [](const Support::ProcessResult& result, const std::string& message) {
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_THAT(result.output, HasSubstr("Exception : " + message + "\nVentrix failed\n"));
    };
    const std::string unreadable = "Ventrix Failed to read from temporary file! " + inputPath;

    expectFailure(Support::run({Support::programPath("Ventrix")}),
                  "Invalid command line argument. Run has been terminated!");
    expectFailure(run(), unreadable);

    writeCase();
    FileSystem::File::remove(store.getProjectFileName());
    expectFailure(run(), "Solution files cannot be written to! - " + store.getProjectFileName());
    EXPECT_EQ(reportedExit(), std::pair(1, false));
    EXPECT_THAT(textOf("parallelprogress"), HasSubstr("Ventrix failed"));

    const std::string input = Support::readFile(inputPath);
    Support::writeFile(inputPath, input.substr(0, input.size() - 2));
    expectFailure(run(), unreadable);
}

TEST_F(Program, EveryRankSaysThatItCannotReadTheInput)
{
    const Support::ProcessResult result =
        Support::run({"mpiexec", "--allow-run-as-root", "--oversubscribe", "--bind-to", "none", "-np", "2",
                      Support::programPath("Ventrix"), inputPath});
    EXPECT_NE(result.exitCode, 0);
    // The first rank to give up ends the others, which may not have had their say by then.
    std::istringstream output(result.output);
    int said = 0;
    for (std::string line; std::getline(output, line);)
        if (line.find("Failed to read") != std::string::npos) {
            EXPECT_THAT(line, testing::MatchesRegex("Exception : Ventrix [01] Failed to read from temporary file! .*"));
            EXPECT_THAT(line, testing::EndsWith(inputPath));
            ++said;
        }
    EXPECT_GE(said, 1);
}

TEST_F(Program, AFailureIsReportedOnEveryChannel)
{
    writeCase();
    const Support::ScopedVariable request("KV_ORVIX_FAILSOLVER", "7");

    const Support::ProcessResult result = run();
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_THAT(result.output, HasSubstr("Failed Request : Solver - 0\nVentrix failed\n"));
    EXPECT_EQ(Project::GetRunTimeErrorMessage(store), "Failed Request : Solver - 0");
    EXPECT_THAT(textOf("parallelprogress"), HasSubstr("Failed Request : Solver - 0"));
    EXPECT_EQ(reportedExit(), std::pair(1, false));
}

TEST_F(Program, TheFailureSwitchWithNoNumberInItSelectsRankZero)
{
    writeCase();
    for (const char* value : {"", "none"}) {
        const Support::ScopedVariable request("KV_ORVIX_FAILSOLVER", value);
        const Support::ProcessResult result = run();
        EXPECT_EQ(result.exitCode, 1) << '"' << value << '"';
        EXPECT_EQ(Project::GetRunTimeErrorMessage(store), "Failed Request : Solver - 0") << '"' << value << '"';
    }
}

#ifdef __x86_64__
TEST_F(Program, MathConsistencySwitchesFusedMultiplyAddOff)
{
    neverConverge(1);
    writeCase();
    const Support::ScopedVariable request("KV_ORVIX_FORCE_MATH_CONSISTENCY", "1");

    ASSERT_EQ(run().exitCode, 0);
    EXPECT_THAT(textOf("convergence"), HasSubstr("FMA3 CONTRACTION Disabled"));
}
#endif
