#include "SolveJob/Launch/SolverProcessDefinition.h"

#include "Foundation/FileSystem/Environment.h"
#include "Foundation/FileSystem/File.h"
#include "Foundation/FileSystem/Path.h"
#include "Foundation/Machine/SchedulerInfo.h"
#include "Foundation/Text/Encoding.h"
#include "Foundation/Text/Version.h"
#include "SolveJob/Launch/MPILaunchers.h"
#include "Ventrix/Parallel/MpiSelfTest.h"

#include <algorithm>
#include <stdexcept>

namespace Utilities::ProcessHelpers {
namespace {

using namespace FileSystem;

/// NAME_1_2_3 serves only that version of the suite, and goes before NAME_1_2, NAME_1 and NAME.
std::string versionedVariable(const std::string& name, const std::string& fallback)
{
    constexpr std::size_t versionParts = 3;
    std::string value = getEnvironmentVariable(name, fallback), versioned = name;
    for (std::size_t part = 0; part < versionParts; ++part) {
        versioned += '_' + std::to_string(programVersion().parts[part]);
        value = getEnvironmentVariable(versioned, value);
    }
    return value;
}

/// Some launchers pass on only ASCII.
std::string encodedArgument(const std::string& path)
{
    const bool isAscii = std::ranges::all_of(path, [](unsigned char byte) { return byte < 0x80; });
    if (isAscii || hasEnvironmentVariable("KV_ORVIX_SOLVER_NO_UTF7_ARGUMENTS"))
        return path;
    return "?UTF7?" + EncodingHelpers::wideToUtf7(EncodingHelpers::utf8ToWide(path));
}

/// The solver is "Ventrix", and a name without an extension stays so, where ".exe" would be added on Windows: here
/// an executable has no extension, and one put on would name a file that is not there. Nor is the install folder
/// turned into a network share's form: a path here is the same on every computer that mounts it, so a solve under a
/// machine file needs no other form of it.
ProcessDefinition ventrixDefinition(const SolverLaunch& launch, std::vector<std::string> arguments)
{
    const std::string installDirectory =
        Path::stripTrailingSlash(versionedVariable("KV_VELTRANE_EXE_PATH", OSPaths::getCurrentDirectory())) + '/';
    const std::string executable =
        versionedVariable("KV_VELTRANE_EXE_SOLVER", launch.executable.empty() ? "Ventrix" : launch.executable);
    const std::string folder = launch.solverDirectory.empty() ? getApplicationDirectory() : launch.solverDirectory;
    ProcessDefinition solver{toNativePath(Path::makePathAbsolute(executable, toNativePath(folder))),
                             std::move(arguments), installDirectory};
    if (!solver.executableFound())
        throw std::runtime_error("Error : Unable to locate solver ('" + solver.program + "') in '" + installDirectory +
                                 "'. Check installation or contact support.");
    return solver;
}

/// A site's script that starts solves in place of `mpiexec`.
std::string siteScript()
{
    return Path::join(getApplicationDirectory(), "ParallelSolve.bat");
}

void requireMachineFile(const std::string& path, const std::string& label)
{
    if (!path.empty() && !File::exists(path))
        throw std::runtime_error("Error : Unable to locate " + label + " : '" + path + "'.");
}

} // namespace

ProcessDefinition createSolverProcessDefinition(const SolverLaunch& launch, const std::string& inputFile)
{
    const std::string input = toNativePath(inputFile), machineFile = toNativePath(launch.machineFile);
    ProcessDefinition script{
        siteScript(), {std::to_string(launch.processCount), input}, OSPaths::getCurrentDirectory()};
    if (script.executableFound()) {
        if (SchedulerInfo::instance().type == SchedulerType::Rescale) {
            script.workingDirectory = getApplicationDirectory();
        } else if (!machineFile.empty()) {
            requireMachineFile(machineFile, "machine file");
            script.arguments.push_back(machineFile);
        }
        return script;
    }

    const ProcessDefinition solver = ventrixDefinition(launch, {encodedArgument(input)});
    requireMachineFile(machineFile, "machineFile");
    return launch.processCount == 0 ? solver : createMPIProcessDefinition(solver, launch.processCount, machineFile);
}

ProcessDefinition createSolverCheckDefinition(const SolverLaunch& launch, std::string_view argument,
                                              const std::string& file)
{
    const std::string machineFile = toNativePath(launch.machineFile);
    std::vector<std::string> arguments = {std::string(argument)};
    if (!file.empty())
        arguments.push_back(encodedArgument(toNativePath(file)));
    const ProcessDefinition solver = ventrixDefinition(launch, std::move(arguments));
    requireMachineFile(machineFile, "machineFile");
    return createMPIProcessDefinition(solver, launch.processCount, machineFile);
}

bool launchesThroughSiteScript()
{
    return ProcessDefinition{siteScript()}.executableFound();
}

} // namespace Utilities::ProcessHelpers
