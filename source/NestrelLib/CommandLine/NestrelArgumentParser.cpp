#include "NestrelLib/CommandLine/NestrelArgumentParser.h"

#include "EntityModel/Types.h"
#include "Foundation/Text/Strings.h"
#include "NestrelLib/CommandLine/OptionKinds.h"

namespace NestrelNS {

namespace {

constexpr const char* passwordFlag = "-encrypted";

struct OptionRow {
    FileSystem::ArgumentList flags; ///< the main one first
    FileSystem::CommandLineArgumentLevel level;
    std::string help;
    OptionAction action;
};

/// The flags are what other programs and users' scripts pass. The order is that of the help and of a written command.
/// The help texts are read by people only, and no program parses them: so "-mpiTest" and "-machineInfoTest" say what
/// they do, where they once repeated "Run a crash test", "-template" says what it takes, where it once said "??", and
/// "-compressResults" spells "Solve".
std::vector<OptionRow> optionTable(NestrelSettings& settings)
{
    using namespace CFDSolveJob;
    using namespace EntityModel::Types;
    using namespace Option;
    using enum FileSystem::CommandLineArgumentLevel;

    SolveSettings& solve = settings.solveSettings;
    auto& checkPoint = solve.continueFromCheckPoint;
    auto& outputs = settings.progressOutputs;
    auto& changes = settings.solutionControlModifications;
    const auto task = [&](SolveTask value) { return fixedValue(solve.solveTask, value); };
    const auto test = [&](NestrelMode value) { return fixedValue(settings.mode, value); };
    const char* const serverHelp = "CFDSolve mode as used in the integrated solver and solver server";

    // clang-format off
    return {
        // Run modes
        {{"-cfdSolve"}, Advanced, serverHelp, serverMode(settings, NestrelMode::CFDSolve)},
        {{"-cfdSolveUnencrypted"}, Advanced, serverHelp, serverMode(settings, NestrelMode::CFDSolveUnencrypted)},
        {{"-model"}, Advanced, "Specify model to solve", modelMode(settings)},
        {{"-SIG"}, Advanced, "Initialize the encrypted socket", hostSocketMode(settings)},
        {{"-xmlModel"}, Advanced, "Run XMLModel", xmlModelMode(settings)},
        {{"-crashTest"}, Advanced, "Run a crash test", test(NestrelMode::CrashTest)},
        {{"-mpiTest"}, Advanced, "Start the solver on two cores under MPI, and show what MPI reports", test(NestrelMode::MPITest)},
        {{"-machineInfoTest"}, Advanced, "Show what the solver finds of this computer: its cores and the scheduler", test(NestrelMode::MachineInfo)},
        {{"-getEncryptionKey"}, Advanced, "get encryption key", encryptionKeyMode(settings)},

        // Cores and threads
        {{"-np", "-nc", "-numProc", "-numberOfProcessors", "-numberOfCores"}, Basic, "Specify number of cores",
         parsedValue(solve.numberOfCores, "Number Of Cores not provided", parseNumCores, numCoresToString)},
        {{"-nt", "-numberOfThreads", "-numGenThreads", "-numberOfThreadsForCFDGeneration"}, Basic,
         "specify the number of threads for cfd generation",
         parsedValue(solve.numberOfThreads, "Number Of Threads not provided", parseNumThreads, numThreadsToString)},

        // Restart and checkpoints
        {{"-restart"}, Basic, "Restart the solve", fixedValue(solve.tryContinue, false)},
        {{"-tryContinue", "-continue"}, Basic, "Try continuing the solve", fixedValue(solve.tryContinue, true)},
        {{"-tryContinueFromCheckPoint", "-continueFromCheckPoint"}, Advanced,
         "Try continuing the last checkpoint, if available", neverWritten(fixedValue(checkPoint, CheckPointChoice(0)))},
        {{"-noContinueFromCheckPoint"}, Advanced, "Do not continue from the last checkpoint",
         fixedValue(checkPoint, std::nullopt)},
        {{"-checkPointFileName"}, Advanced, "Specify Checkpoint File to Continue", checkPointFile(checkPoint)},
        {{"-checkPointNumber"}, Advanced, "Specify Checkpoint Number to Continue", checkPointNumber(checkPoint)},
        {{"-checkPointIterationInterval", "-checkPointIttInterval", "-checkPointInterval"}, Advanced,
         "Checkpoint interval", checkPointIterationInterval(solve)},
        {{"-checkPointElapsedTimeInterval", "-checkPointETimeInterval"}, Advanced, "Checkpoint interval",
         checkPointElapsedTimeInterval(solve)},
        {{"-numberOfCheckPoints", "-checkPointCount"}, Advanced, "Number of checkpoints", checkPointCount(solve)},
        {{"-checkPointCompress"}, Advanced, "Generate compressed checkpoints",
         fixedValue(solve.checkPointCompress, true)},
        {{"-noCheckPointCompress"}, Advanced, "Generate uncompressed checkpoints",
         fixedValue(solve.checkPointCompress, false)},

        // The task
        {{"-generateSolverExchange"}, Standard, "Generate Solver Exchange data Only",
         task(SolveTask::GenerateSolverExchange)},
        {{"-solve"}, Internal, "Solve the model (Default)", task(SolveTask::Solve)},
        {{"-resumeSolve"}, Internal, "Resume Solve", task(SolveTask::ResumeSolve)},
        {{"-generateGrid"}, Standard, "Generate grid only", task(SolveTask::GenerateGrid)},
        {{"-generateCFD"}, Internal, "Generate CFD only", task(SolveTask::GenerateCFD)},
        {{"-verifyModel", "-performModelVerification"}, Standard, "Verify Model", task(SolveTask::VerifyModel)},
        {{"-generateOnly"}, Internal, "Generate Only", task(SolveTask::GenerateCFD)},
        {{"-generateDataForCFDSolving", "-initializeOnly"}, Basic, "Generate Data for CFDSolving",
         task(SolveTask::Initialise)},
        {{"-distributeDataForCFDSolving"}, Internal, "Distribute Data for CFDSolving", task(SolveTask::Distribute)},
        {{"-runSolver"}, Internal, "Run Solvers", task(SolveTask::RunSolver)},
        {{"-reassembleDataFromCFDSolving"}, Internal, "Reassemble Data for CFDSolving", task(SolveTask::Reassemble)},
        {{"-solveOnly"}, Internal, "Only perform the solve step", task(SolveTask::SolveOnly)},
        {{"-postProcess"}, Internal, "Post process model", task(SolveTask::PostProcess)},
        {{"-postProcessOnly"}, Internal, "Post process model without reassembly", task(SolveTask::PostProcessOnly)},

        // The parallel run, and what is stored
        {{"-machinefile"}, Standard, "Specify the machine file for parallel solving", text(solve.machineFile)},
        {{"-solver"}, Standard, "Specify the cfd solver to use for parallel solving", text(solve.solver)},
        // The apostrophe in UTF-8, the console's encoding here, where a Windows code page has it as one byte.
        {{"-decodeSimulationResults"}, Advanced, "Don’t encrypt the simulation results",
         fixedValue(settings.decodeSimulationResults, true)},
        {{"-noSingleCoreMPI", "-noMPI", "-notAlwaysVentrix"}, Standard, "Solve single core without mpi",
         fixedValue(solve.singleCoreMode, SingleCoreMode::NeverMpi)},
        {{"-singleCoreMpi", "-MPI", "-AlwaysVentrix", "-forceMPI"}, Standard, "Solve single core with mpi",
         fixedValue(solve.singleCoreMode, SingleCoreMode::AlwaysMpi)},
        {{"-compressResults"}, Advanced, "Compress simulation data after Solve",
         neverWritten(fixedValue(solve.storedDataType, StoredDataType::CompressedOutput))},
        {{"-storedData"}, Advanced, "Specify Stored Data Type",
         parsedValue(solve.storedDataType, "No value provided", parseStoredDataType, storedDataTypeToString)},
        {{"-projectFileFormat"}, Advanced, "Specify the project file format",
         projectFileFormat(solve.projectFileFormat)},

        // Files and folders
        {{passwordFlag}, Internal, "Specify encrypted Password", text(settings.encryptedPassword)},
        {{"-settingsFile"}, Internal, "Specify settings file", text(settings.settingsFile)},
        {{"-gridRulesFile"}, Internal, "Specify grid Rules File", text(settings.gridRulesFile)},
        {{"-initFrom", "-initFromDirectory"}, Advanced, "Specify the initialize From directory",
         text(solve.initFromDirectory)},
        {{"-solverExchangeDirectory"}, Advanced, "Specify SolverExchange Directory",
         text(settings.solverExchangeDirectory)},
        {{"-template"}, Advanced,
         "The template of an equipment model made from XML: a file, or a template of the suite (Equipment Model)",
         text(settings.templateName)},

        // Zipping and progress outputs
        {{"-noZip"}, Advanced, "Never zip the model at the end of a solve",
         fixedValue(settings.zipOutputMode, ZipOutputMode::Never)},
        {{"-alwaysZip"}, Advanced, "Always zip the model after a solve",
         fixedValue(settings.zipOutputMode, ZipOutputMode::Always)},
        {{"-outputModel", "-outputZip"}, Advanced, "Specify output zip file", text(settings.outputModel)},
        {{"-noProgress"}, Advanced, "Disable progress generation", neverWritten(removeOutput(outputs, CSVProgress))},
        {{"-noCSVProgress"}, Advanced, "Don't generate CSVProgress", removeOutput(outputs, CSVProgress)},
        {{"-CSVProgress"}, Advanced, "Generate CSVProgress (default)", addOutput(outputs, CSVProgress)},
        {{"-noCFDProgress"}, Internal, "Don't generate CFDProgress File (default)",
         removeOutput(outputs, CFDProgressFile)},
        {{"-CFDProgress"}, Internal, "Generate CFDProgress File", addOutput(outputs, CFDProgressFile)},
        {{"-exitCodeFile"}, Internal, "Generate exit code file ", addOutput(outputs, ExitCodeFile)},

        // How the run behaves
        {{"-testing"}, Internal, "Run in testing mode", fixedValue(solve.testing, true)},
        {{"-forceQuiet"}, Advanced, "Avoid outputting some data for regression test",
         fixedValue(settings.forceQuiet, true)},
        {{"-debugModel"}, Advanced, "Generate debug model file", text(settings.debugModelFile)},
        {{"-prependUTCTime"}, Advanced, "Prepend UTC Time", fixedValue(settings.prependUTCTime, true)},
        {{"-delayedStart"}, Advanced, "Delay start of the Nestrel in seconds", delay(settings.delayedStart)},
        {{"-solveTime", "-runTimeLimit"}, Advanced, "Specify the maximum time the solver is allowed to run in s",
         seconds(settings.runTimeLimit)},

        // The solution control
        {{"-solutionControlModifications"}, Advanced, "Modify the solution control <AttributePath=value>",
         modification(changes)},
        {{"-forceTransient", "-makeTransient"}, Advanced, "Force the solve transient",
         fixedModification(changes, {Transient_t / Time_Varying_t, "true"})},
        {{"-forceSteadyState", "-makeSteadyState"}, Advanced, "Force the solve steady state",
         fixedModification(changes, {Transient_t / Time_Varying_t, "false"})},
        {{"-vtk"}, Advanced, "Generate VTK files",
         fixedModification(changes, {External_Format_Output_t / VTK_t, Yes_t.getLabel()})},
        {{"-vtm"}, Advanced, "Generate VTM files",
         fixedModification(changes, {External_Format_Output_t / VTM_t, Yes_t.getLabel()})},
    };
    // clang-format on
}

template <class Base>
std::unique_ptr<FileSystem::ArgumentHandlers::ArgumentHandlerAbstract> makeHandler(OptionRow& row)
{
    return std::make_unique<OptionHandler<Base>>(std::move(row.flags), std::move(row.help), row.level,
                                                 std::move(row.action));
}

} // namespace

NestrelArgumentParser::NestrelArgumentParser(std::ostream* out)
    : CommandLineArgumentParser(out, FileSystem::CommandLineArgumentLevel::Advanced)
{
    using namespace FileSystem::ArgumentHandlers;
    for (OptionRow& row : optionTable(settings_))
        addHandler(row.action.joinedToFlag ? makeHandler<ArgumentPrefixHandlerBase>(row)
                                           : makeHandler<ArgumentHandlerBase>(row));
    // The modes in which the queue, a host program or a test starts Nestrel: "-helpAll" lists them.
    for (const char* flag : {"-cfdSolve", "-cfdSolveUnencrypted", "-SIG", "-crashTest", "-getEncryptionKey"})
        hideFromCommonHelp(flag);
}

std::string loggableArguments(const FileSystem::ArgumentList& arguments)
{
    std::string lines;
    bool isPassword = false;
    for (const std::string& argument : arguments) {
        lines += (lines.empty() ? "" : "\n") + (isPassword ? "********" : argument);
        isPassword = Utilities::equalsIgnoringCase(argument, passwordFlag);
    }
    return lines;
}

} // namespace NestrelNS
