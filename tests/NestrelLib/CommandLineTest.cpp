#include "Foundation/Text/Strings.h"
#include "NestrelLib/CommandLine/NestrelArgumentParser.h"
#include "NestrelLib/CommandLine/OptionHandler.h"
#include "NestrelLib/Modes/RunModeFactory.h"
#include "SolveJob/CFDJobProgress.h"
#include "SolveJob/SimulationResultsDataHandler.h"
#include "Support/TempDir.h"

#include <gmock/gmock.h>

#include <limits>
#include <set>
#include <sstream>

namespace {

using namespace CFDSolveJob;
using namespace NestrelNS;
using FileSystem::ArgumentList;

ArgumentList words(const std::string& line)
{
    return FileSystem::split(line, ' ');
}

struct Case {
    std::string line;
    /// Turns the default settings into those expected.
    void (*expect)(NestrelSettings& s, SolveSettings& solve);
};

#define GIVES(...) []([[maybe_unused]] NestrelSettings& s, [[maybe_unused]] SolveSettings& solve) { __VA_ARGS__; }

// clang-format off
const Case cases[] = {
    {"-numproc 4 -xmlmodel m.xml -nozip",
     GIVES(s.mode = NestrelMode::XMLModel; s.modelFile = "m.xml"; s.zipOutputMode = ZipOutputMode::Never;
           solve.numberOfCores = {{4, CoreCountMode::Fixed}})},
    {"-model a -MODEL b.zip -noZip -alwaysZip -outputZip out",
     GIVES(s.mode = NestrelMode::Model; s.modelFile = "b.zip"; s.zipOutputMode = ZipOutputMode::Always;
           s.outputModel = "out")},
    {"-cfdSolve pipe m.zip", GIVES(s.mode = NestrelMode::CFDSolve; s.socketName = "pipe"; s.modelFile = "m.zip")},
    {"-cfdSolveUnencrypted pipe m.zip",
     GIVES(s.mode = NestrelMode::CFDSolveUnencrypted; s.socketName = "pipe"; s.modelFile = "m.zip")},
    {"-sigHost1 -xmlModel m.xml", GIVES(s.mode = NestrelMode::HostSocket; s.socketName = "Host1"; s.modelFile = "m.xml")},
    {"-crashTest -getEncryptionKey k.pem", GIVES(s.mode = NestrelMode::EncryptionKey; s.modelFile = "k.pem")},
    {"-mpiTest -machineInfoTest", GIVES(s.mode = NestrelMode::MachineInfo)},
    {"-nc ${LSB_DJOB_NUMPROC} -numGenThreads auto-numproc -singleCoreMpi -noMPI",
     GIVES(solve.numberOfCores.mode = CoreCountMode::Scheduler; solve.numberOfThreads.mode = CoreCountMode::NumProc;
           solve.singleCoreMode = SingleCoreMode::NeverMpi)},
    {"-restart -continue", GIVES()},
    {"-continue -restart -testing", GIVES(solve.tryContinue = false; solve.testing = true)},
    {"-generateGrid -initializeOnly", GIVES(solve.solveTask = SolveTask::Initialise)},
    {"-generateOnly", GIVES(solve.solveTask = SolveTask::GenerateCFD)},
    {"-checkPointFileName cp7 -continueFromCheckPoint", GIVES(solve.continueFromCheckPoint = 0)},
    {"-checkPointNumber 12 -checkPointFileName cp7", GIVES(solve.continueFromCheckPoint = "cp7")},
    {"-checkPointNumber 12 -noContinueFromCheckPoint", GIVES()},
    {"-checkPointInterval 50 -checkPointInterval x",
     GIVES(solve.checkPointIterationInterval = 50; solve.numberOfCheckPoints = 1)},
    {"-checkPointInterval 50 -checkPointIttInterval 0", GIVES(solve.numberOfCheckPoints = 1)},
    {"-checkPointCount 3 -checkPointETimeInterval 0 -noCheckPointCompress",
     GIVES(solve.checkPointElapsedTimeInterval = 0; solve.numberOfCheckPoints = 3; solve.checkPointCompress = false)},
    {"-compressResults -projectFileFormat text",
     GIVES(solve.storedDataType = StoredDataType::CompressedOutput;
           solve.projectFileFormat = CFDGenerator::ProjectFileFormat::ProjectDefined)},
    {"-storedData Truncated", GIVES(solve.storedDataType = StoredDataType::CompressedOutput)},
    {"-storedData full", GIVES(solve.storedDataType = StoredDataType::Unknown)},
    {"-noProgress", GIVES(s.progressOutputs = 0)},
    {"-CSVProgress -CFDProgress -noCSVProgress", GIVES(s.progressOutputs = CFDProgressFile)},
    {"-exitCodeFile", GIVES(s.progressOutputs = ExitCodeFile)},
    {"-delayedStart 1500x -runTimeLimit x -forceQuiet -prependUTCTime -decodeSimulationResults",
     GIVES(s.delayedStart = 1500; s.runTimeLimit = 0; s.forceQuiet = s.prependUTCTime = s.decodeSimulationResults = true)},
    // A number too large is read as the largest there is: a limit of ages must not stop the run at once.
    {"-solveTime 99999999999999999999 -checkPointNumber 99999999999 -checkPointCount 5000000000 "
     "-delayedStart 99999999999999999999",
     GIVES(s.runTimeLimit = std::numeric_limits<std::int64_t>::max();
           solve.continueFromCheckPoint = std::numeric_limits<int>::max();
           solve.numberOfCheckPoints = std::numeric_limits<int>::max();
           s.delayedStart = std::numeric_limits<std::uint64_t>::max())},
    // A count of milliseconds has no sign: a stream would wait some 584 million years for this one.
    {"-delayedStart -5", GIVES(s.delayedStart = 0)},
    {"-solveTime -99999999999999999999 -checkPointNumber -99999999999",
     GIVES(s.runTimeLimit = std::numeric_limits<std::int64_t>::min();
           solve.continueFromCheckPoint = std::numeric_limits<int>::min())},
    {"-machinefile a -solver b -encrypted c -settingsFile d -gridRulesFile e -initFromDirectory f -template g "
     "-solverExchangeDirectory h -debugModel -vtk",
     GIVES(solve.machineFile = "a"; solve.solver = "b"; s.encryptedPassword = "c"; s.settingsFile = "d";
           s.gridRulesFile = "e"; solve.initFromDirectory = "f"; s.templateName = "g"; s.solverExchangeDirectory = "h";
           s.debugModelFile = "-vtk")},
    {"-vtk -makeTransient -solutionControlModifications A.B=x=y -vtm",
     GIVES(s.solutionControlModifications = {{"External Format Output.VTK", "Yes"}, {"Transient.Time Varying", "true"},
                                             {"A.B", "x=y"}, {"External Format Output.VTM", "Yes"}})},
};
// clang-format on

TEST(CommandLine, OptionsSetTheirSettingsAndWriteBackToTheSame)
{
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        NestrelSettings expected;
        c.expect(expected, expected.solveSettings);

        NestrelArgumentParser parser(nullptr);
        parser.process(words(c.line));
        EXPECT_TRUE(parser.settings() == expected);

        NestrelArgumentParser again(nullptr);
        again.process(parser.generate());
        EXPECT_TRUE(again.settings() == expected) << testing::PrintToString(parser.generate());
    }
    EXPECT_THAT(NestrelArgumentParser(nullptr).generate(), testing::IsEmpty());
}

TEST(CommandLine, FailuresNameTheOptionAsItWasTyped)
{
    const std::pair<std::string, std::string> failures[] = {
        {"-model a.zip -cfdsolve s m", "Failure to process -cfdsolve : -cfdsolve needs to be the first argument"},
        {"-cfdSolve s m -model a.zip", "Failure to process -model : model needs to be the first argument"},
        {"-xmlModel m.xml -SIGhost", "Failure to process -SIGhost : SIG needs to be the first argument"},
        {"-mpiTest -xmlModel m.xml", "Failure to process -xmlModel : XMLModel needs to be the first argument"},
        {"-SIG", "Failure to process -SIG : No socket provided"},
        {"-cfdSolve s", "Failure to process -cfdSolve : No Model File Provided"},
        {"-NUMPROC", "Failure to process -NUMPROC : Number Of Cores not provided"},
        {"-solver", "Failure to process -solver : Failed to extract Value"},
        {"-solutionControlModifications A.B", "Failure to process -solutionControlModifications : "
                                              "-solutionControlModifications needs the format <path>=<value>"},
        {"-model a.zip -vtl", "Unknown argument -vtl"},
    };
    for (const auto& [line, message] : failures) {
        NestrelArgumentParser parser(nullptr);
        EXPECT_THAT([&] { parser.process(words(line)); }, testing::ThrowsMessage<std::runtime_error>(message));
    }
}

TEST(CommandLine, WhateverAnOptionThrowsIsReportedWithTheOptionAsTyped)
{
    using Handler = OptionHandler<FileSystem::ArgumentHandlers::ArgumentHandlerBase>;
    constexpr auto level = FileSystem::CommandLineArgumentLevel::Basic;
    const Handler odd({"-odd"}, "", level, {.read = [](const Occurrence&) { throw 7; }});
    const Handler valued({"-valued"}, "", level, {.read = [](const Occurrence& option) { option.take("None given"); }});

    const ArgumentList oddLine{"-ODD", "x"};
    auto position = oddLine.cbegin();
    EXPECT_THAT([&] { odd.processValues(position, oddLine.cend()); },
                testing::ThrowsMessage<std::runtime_error>("Failure to process -ODD : Unhandled Exception"));

    const ArgumentList valuedLine{"-Valued", "v", "-next"};
    position = valuedLine.cbegin();
    valued.processValues(position, valuedLine.cend());
    EXPECT_EQ(position, valuedLine.cbegin() + 2); // past the flag and its one value
    const ArgumentList cut{"-Valued"};
    position = cut.cbegin();
    EXPECT_THAT([&] { valued.processValues(position, cut.cend()); },
                testing::ThrowsMessage<std::runtime_error>("Failure to process -Valued : None given"));
}

TEST(CommandLine, HelpListsEveryFlagOnceAndEachIsTakenInAnyCase)
{
    std::ostringstream help;
    NestrelArgumentParser parser(&help);
    parser.process({"-helpAll"});
    EXPECT_EQ(parser.exitProgramRequested(), 0);

    std::set<std::string> flags;
    for (const std::string& line : FileSystem::split(help.str(), '\n')) {
        if (!line.starts_with("  -") || line.starts_with("  -help"))
            continue;
        for (const std::string& flag : FileSystem::split(line.substr(2), ", "))
            EXPECT_TRUE(flags.insert(Utilities::toUpper(flag)).second) << flag;
    }
    EXPECT_EQ(flags.size(), 95u);

    for (const std::string& flag : flags) {
        // The values are options themselves, for the flags that take fewer.
        const ArgumentList line = flag == "-SIG" ? ArgumentList{"-SIGx"} : ArgumentList{flag, "-solve", "-solve"};
        if (flag != "-SOLUTIONCONTROLMODIFICATIONS") {
            EXPECT_NO_THROW(NestrelArgumentParser(nullptr).process(line)) << flag;
        }
    }
}

} // namespace

TEST(CommandLine, DecodingTheResultsHasTheDriverSaveTheResultsFilePlain)
{
    using CFDTool::SimulationResultsDataHandler;
    const Support::TempDir dir;
    for (const bool decode : {false, true}) {
        SimulationResultsDataHandler::clearOverrideSaveCompressed();
        NestrelArgumentParser parser(nullptr);
        parser.process(words("-model " + (dir / "m.xml") + (decode ? " -decodeSimulationResults" : "")));
        std::ostringstream console;
        CFDJobProgress progress(console);
        const auto driver = createRunMode(parser, progress);
        ASSERT_TRUE(driver);
        EXPECT_EQ(SimulationResultsDataHandler::overrideSaveCompressed(), decode ? std::optional(false) : std::nullopt);
    }
    SimulationResultsDataHandler::clearOverrideSaveCompressed();
}
