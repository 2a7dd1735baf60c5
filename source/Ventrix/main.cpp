// Ventrix, the solver. One process runs on each rank; its one argument is the solver input file, "-mpiTest" for a check
// of MPI alone, or "-hostIdentity" (with a file of the model's folder to read) for the computer that the rank runs on.

#include "Foundation/Faults/StructuredExceptions.h"
#include "Foundation/FileSystem/Environment.h"
#include "Foundation/Machine/Restart.h"
#include "Foundation/ProgramHelp.h"
#include "Ventrix/Parallel/HostIdentity.h"
#include "Ventrix/Parallel/Mpi.h"
#include "Ventrix/Parallel/MpiSelfTest.h"
#include "Ventrix/Parallel/VentrixProgress.h"
#include "Ventrix/Project/SolveRun.h"
#include "Ventrix/Project/TempFileReaderWriter.h"

#include <csignal>
#include <exception>
#include <iostream>
#include <thread>

#include <sys/prctl.h>
#include <unistd.h>

namespace {

using namespace Ventrix;
using FileSystem::hasEnvironmentVariable;

std::unique_ptr<VentrixProgress> createProgress()
{
    const bool useStandardOutput = hasEnvironmentVariable("KV_ORVIX_USE_NOVENTRIXPROGRESSFILE");
    std::unique_ptr<VentrixProgress> progress = createSolverProgress(useStandardOutput);
    progress->reducedOutput = useStandardOutput;
    progress->isMaster = Mpi::isRoot();
    return progress;
}

TempFileReaderWriter readInput(const std::vector<std::string>& arguments)
{
    if (arguments.size() != 2)
        throw std::runtime_error("Invalid command line argument. Run has been terminated!");
    const std::string path = decodeCommandLineArgument(arguments[1]);
    TempFileReaderWriter input;
    if (!input.readSolverInput(path)) {
        const std::string rank = Mpi::isParallel() ? std::to_string(Mpi::rank()) + ' ' : "";
        throw std::runtime_error("Ventrix " + rank + "Failed to read from temporary file! " + path);
    }
    return input;
}

/// Gives a developer the time to attach a debugger.
void pauseIfRequested(VentrixProgress& progress)
{
    if (!hasEnvironmentVariable("KV_ORVIX_SOLVERDELAY"))
        return;
    progress.message("Solver is sleeping 20s");
    std::this_thread::sleep_for(std::chrono::seconds(20));
    progress.message("Continuing solve");
}

/// The text that an error leaves on standard error.
void reportError(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::bad_alloc& allocation) {
        std::cerr << "Memory Allocation Error : " << allocation.what() << std::endl;
    } catch (const std::exception& exception) {
        std::cerr << "Exception : " + std::string(exception.what()) + '\n';
    } catch (...) {
        std::cerr << "Unknown Exception" << std::endl;
    }
}

bool solveInput(const std::vector<std::string>& arguments, VentrixProgress& progress)
{
    const TempFileReaderWriter input = readInput(arguments);
    const ProjectData::ProjectStore store =
        Mpi::isParallel() ? input.getProjectStore().domainStore(Mpi::rank()) : input.getProjectStore();

    progress.cancelFile = store.getFileName("cancel");
    progress.setProgressFile(store.getFileName("parallelprogress"));
    progress.informational("Solver input: " + store.getStoreDirectoryName());
    pauseIfRequested(progress);

    progress.informational("Ventrix started");
    return solve(store, input.getCheckPointStoreDirectoryName(), input.getCheckPointStoreName(), &progress,
                 hasEnvironmentVariable("KV_ORVIX_SOLVER_ALL_FILES_FOR_EACH_PROCESS"));
}

/// However it ends, the progress stream has its exit code afterwards: 1 unless another was reported. A run that
/// fails, for whatever reason, says so on the progress stream and on standard error.
bool runSolver(const std::vector<std::string>& arguments)
{
    const std::unique_ptr<VentrixProgress> progress = createProgress();
    bool solved = false;
    try {
        solved = solveInput(arguments, *progress);
    } catch (...) {
        reportError(std::current_exception());
    }
    if (!solved) {
        progress->informational("Ventrix failed");
        std::cerr << "Ventrix failed" << std::endl;
        return false;
    }
    progress->informational("Ventrix finished");
    progress->reportExitCode(0, progress->isCancelled());
    return true;
}

/// A rank ends with the process that started it, mpiexec or its daemon: when the run is killed that one ends at once,
/// and the rank, left alone, solves on into its store until MPI finds it gone, a second later or more.
void endWithLauncher()
{
    if (!hasEnvironmentVariable("OMPI_COMM_WORLD_SIZE") && !hasEnvironmentVariable("PMIX_RANK") &&
        !hasEnvironmentVariable("PMI_RANK"))
        return;
    const pid_t launcher = getppid();
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) == 0 && getppid() != launcher)
        _exit(EXIT_FAILURE); // it ended before the signal was set
}

bool isSelfTest(const std::vector<std::string>& arguments)
{
    return arguments.size() == 2 && arguments[1] == Mpi::selfTestArgument;
}

/// Every rank comes to the same answer, so none need abort the others.
bool runSelfTest()
{
    if (Mpi::selfTest(std::cout))
        return true;
    if (Mpi::isRoot())
        std::cerr << "MPI test failed: the sum over the ranks is not that of 1 to " << Mpi::size() << std::endl;
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    constexpr int failure = 1;
    if (asksForHelp(argc, argv))
        return printUsage("Usage: Ventrix INPUT\n       Ventrix -mpiTest\n       Ventrix -hostIdentity [FILE]\n\n"
                          "The solver. Nestrel starts it, under mpiexec for several cores, on the solver input that it "
                          "writes:\nto solve a model, run Nestrel -model. -mpiTest checks that the ranks reach each "
                          "other, and\n-hostIdentity prints the computer that each runs on, and the first line that it "
                          "reads in FILE.\n");

    restartWithTunables(argv, hasEnvironmentVariable("KV_ORVIX_FORCE_MATH_CONSISTENCY"));

    // Before MPI starts, which it cannot do on computers that it takes for one.
    if ((argc == 2 || argc == 3) && argv[1] == Mpi::hostIdentityArgument) {
        const std::string file = argc == 3 ? decodeCommandLineArgument(argv[2]) : std::string();
        std::cout << Mpi::toLine(Mpi::ownHostIdentity(file)) << std::endl;
        return std::cout ? 0 : failure;
    }

    endWithLauncher();
    try {
        if (!Mpi::start(argc, argv))
            throw std::runtime_error("Failed to initialize MPI");
        installStructuredExceptionHandling();
        const std::vector<std::string> arguments = FileSystem::getArguments(argc, argv);
        if (isSelfTest(arguments)) {
            const bool passed = runSelfTest();
            Mpi::finalize();
            return passed ? 0 : failure;
        }
        if (runSolver(arguments)) {
            Mpi::finalize();
            return 0;
        }
    } catch (...) {
        reportError(std::current_exception());
    }

    // The other ranks may be waiting for this one in a collective call.
    if (Mpi::isParallel())
        Mpi::abort(failure);
    Mpi::finalize();
    return failure;
}
