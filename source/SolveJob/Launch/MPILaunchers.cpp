#include "SolveJob/Launch/MPILaunchers.h"

#include "Foundation/FileSystem/Environment.h"
#include "Foundation/FileSystem/Path.h"
#include "Foundation/Streams/FileStreams.h"
#include "Foundation/Streams/Lines.h"
#include "SolveJob/Launch/CoreClaims.h"
#include "SolveJob/Launch/MPIInstallation.h"

#include <QTemporaryFile>

#include <algorithm>
#include <regex>

#include <sched.h>
#include <unistd.h>

namespace Utilities::ProcessHelpers {
namespace {

using namespace FileSystem;

std::optional<int> numberInEnvironment(const std::string& name)
{
    return parseLeadingNumber<int>(getEnvironmentVariable(name));
}

std::string withBlanksForColons(std::string line)
{
    std::ranges::replace(line, ':', ' ');
    return line;
}

/// "host:2" and "host 2" become "host slots=2", and keep a comment after them.
std::string withSlots(std::string line)
{
    static const std::regex hostAndCount(R"(^\s*([^\s:#]+)(\s*:\s*|\s+)(\d+)(\s*#.*)?\s*$)");
    return std::regex_replace(line, hostAndCount, "$1 slots=$3$4");
}

/// Builds the command of one vendor's `mpiexec`.
class MPILauncher {
public:
    MPILauncher(int processCount, std::string machineFile)
        : processCount_(processCount), machineFile_(std::move(machineFile))
    {
    }

    ProcessDefinition around(const ProcessDefinition& program)
    {
        switch (mpiVendorOf(program.program)) {
        case MPIVendor::OpenMPI: setUpOpenMPI(); break;
        case MPIVendor::Microsoft: setUpMicrosoft(); break;
        case MPIVendor::Intel: setUpIntel(); break;
        }
        std::vector<std::string>& arguments = launcher_.arguments;
        arguments.insert(arguments.end(), userArguments_.begin(), userArguments_.end());
        arguments.push_back(program.program);
        arguments.insert(arguments.end(), program.arguments.begin(), program.arguments.end());
        launcher_.workingDirectory = program.workingDirectory;
        return launcher_;
    }

private:
    using Spellings = std::initializer_list<std::string_view>;

    void setUpOpenMPI()
    {
        locate(openMPIInstallationInfo());
        addProcessCount({"-np", "-n", "--np", "--n", "-c"});
        addMachineFile({"-machinefile", "--machinefile", "-hostfile", "--hostfile"}, withSlots);
        addOption({"--oversubscribe", "-oversubscribe", "--nooversubscribe", "-nooversubscribe"});
        bindOpenMPIRanks();
        // Open MPI counts the computer's cores, not those that this process may run on (as `taskset` or a cgroup
        // leave it): with more ranks than those, it takes the run for one that is not oversubscribed, and its ranks
        // wait for each other by spinning on the cores that the others need: four ranks on three cores solved 100
        // iterations of 32,000 cells in 86 s. Ranks that yield their core while they wait take turns: 1.2 s, where
        // four cores take 1.1 s.
        if (machineFile_.empty() && processCount_ > usableCores())
            addParameter("mpi_yield_when_idle", "1");
        if (!machineFile_.empty()) {
            // A computer that is cut off is given up after 25 s, and its daemon gives up the run as soon, ending the
            // ranks there.
            for (const auto& [name, value] : {std::pair{"oob_tcp_keepalive_time", "10"},
                                              {"oob_tcp_keepalive_intvl", "5"},
                                              {"oob_tcp_keepalive_probes", "3"}})
                addParameter(name, value);
            // The ranks on other computers get only what is named: the suite's switches, by name alone, so that no
            // value shows on a command line.
            for (char** entry = environ; *entry; ++entry)
                if (const std::string_view variable(*entry); variable.starts_with("KV_"))
                    launcher_.arguments.insert(launcher_.arguments.end(),
                                               {"-x", std::string(variable.substr(0, variable.find('=')))});
        }
        // A launcher told to stop, as when the run is killed, ends its ranks at once: by default it would wait a second
        // between its signals, which the ranks do not handle, while they solve on into their stores.
        if (const std::string timeout = "odls_base_sigkill_timeout";
            std::ranges::find(userArguments_, timeout) == userArguments_.end() &&
            !hasEnvironmentVariable("OMPI_MCA_" + timeout))
            launcher_.environment.setVariable("OMPI_MCA_" + timeout, "0");
        if (geteuid() == 0)
            for (const char* permission : {"OMPI_ALLOW_RUN_AS_ROOT", "OMPI_ALLOW_RUN_AS_ROOT_CONFIRM"})
                launcher_.environment.setVariable(permission, "1");
    }

    /// On one computer each rank runs on a core of its own that no other job holds, so that the system moves none of
    /// them and none shares its core with another: ranks that meet at every reduction all wait whenever one of them is
    /// moved or shares. Like the automatic affinity of the other launchers, any user argument at all, or the automatic
    /// affinity switched off, leaves the ranks where the system puts them, and so does a machine file or too few free
    /// cores. Binding by the launcher's own rule would put two jobs on the same cores, and is never used.
    void bindOpenMPIRanks()
    {
        if (machineFile_.empty() && userArguments_.empty() && autoAffinity() && processCount_ > 0)
            launcher_.cores = CoreClaims::claim(processCount_);
        if (!launcher_.cores) {
            addOption({"--bind-to", "-bind-to"}, "none");
            return;
        }
        launcher_.arguments.insert(launcher_.arguments.end(),
                                   {"--cpu-set", launcher_.cores->list(), "--bind-to", "cpu-list:ordered"});
    }

    /// Of this computer, those that this process may run on.
    static int usableCores()
    {
        cpu_set_t allowed;
        CPU_ZERO(&allowed);
        return sched_getaffinity(0, sizeof allowed, &allowed) == 0 ? CPU_COUNT(&allowed) : 0;
    }

    /// On unless the switch is set to 0.
    static bool autoAffinity() { return numberInEnvironment("KV_ORVIX_MPI_MICROSOFT_AUTO_AFFINITY") != 0; }

    void setUpMicrosoft()
    {
        locate(microsoftMPIInstallationInfo());
        addProcessCount({"/np", "/n", "-np", "-n"});
        addMachineFile({"/machinefile", "-machinefile"}, withBlanksForColons);
        addOption({"/affinity_layout", "-affinity_layout"},
                  getEnvironmentVariable("KV_ORVIX_MPI_MICROSOFT_AFFINITY_LAYOUT", "3:P:L"));
        if (autoAffinity() && userArguments_.empty())
            addOption({"/aa"});
        if (const int priority = numberInEnvironment("KV_ORVIX_MPI_MICROSOFT_PRIORITY").value_or(-1); priority != -1)
            addOption({"/priority", "-priority"}, std::to_string(priority));
        if (const int level = numberInEnvironment("KV_ORVIX_MPI_MICROSOFT_DEBUG").value_or(-1); level != -1)
            addOption({"/debug", "-debug"}, std::to_string(level));
    }

    void setUpIntel()
    {
        const std::string library = locate(intelMPIInstallationInfo());
        addProcessCount({"-np", "-n"});
        if (!machineFile_.empty())
            addOption({"-machinefile", "-hostfile"}, machineFile_);
        setUpIntelMPIEnvironment(Path::removeRedundentRelativeSegments(library));
    }

    /// For an installation whose own set-up script has not been run.
    void setUpIntelMPIEnvironment(const std::string& library)
    {
        const std::optional<std::string> developersMPI = getOptionalEnvironmentVariable("IMPIDIR");
        const bool isDevelopers = hasEnvironmentVariable("DEVROOT") && developersMPI &&
                                  library.starts_with(Path::removeRedundentRelativeSegments(*developersMPI));
        const std::size_t bin = library.rfind("/bin/");
        if ((!isDevelopers && !hasEnvironmentVariable("KV_ORVIX_MPI_ENV_CONFIG")) || bin == library.npos)
            return;
        const std::string root = library.substr(0, bin);
        launcher_.environment.setVariable("I_MPI_ROOT", root);
        for (const char* folder : {"/bin", "/bin/release", "/libfabric/bin", "/libfabric/bin/utils"})
            launcher_.environment.prependToVariable("PATH", root + folder);
    }

    /// Returns the path of the library.
    std::string locate(const MPIInstallationInfo& product)
    {
        std::string library = locateMPILibrary(product);
        launcher_.program = locateMPILauncher(library, product);
        return library;
    }

    bool userGives(Spellings option) const
    {
        return std::ranges::find_first_of(userArguments_, option) != userArguments_.end();
    }

    /// In its first spelling, unless the user gives it in any.
    void addOption(Spellings option, const std::string& value = {})
    {
        if (userGives(option))
            return;
        launcher_.arguments.emplace_back(*option.begin());
        if (!value.empty())
            launcher_.arguments.push_back(value);
    }

    /// An Open MPI parameter, unless the user sets it.
    void addParameter(const std::string& name, const std::string& value)
    {
        if (std::ranges::find(userArguments_, name) != userArguments_.end() ||
            hasEnvironmentVariable("OMPI_MCA_" + name))
            return;
        launcher_.arguments.insert(launcher_.arguments.end(), {"--mca", name, value});
    }

    void addProcessCount(Spellings option)
    {
        if (processCount_ > 0)
            addOption(option, std::to_string(processCount_));
    }

    /// The launcher gets a copy in its own form: the user's file stays as it is.
    void addMachineFile(Spellings option, std::string (*convertLine)(std::string))
    {
        if (machineFile_.empty() || userGives(option))
            return;
        Kvifstream original(machineFile_);
        const bool readable = !original.fail();
        std::string text;
        for (std::string line; CustomStreams::getlineWithoutCR(original, line);)
            text += convertLine(line) + '\n';

        QTemporaryFile& copy = *(launcher_.temporaryFile = std::make_shared<QTemporaryFile>());
        if (!readable || !copy.open() || copy.write(text.data(), std::ssize(text)) != std::ssize(text) || !copy.flush())
            throw std::runtime_error("Error : Unable to convert the machine file : '" + machineFile_ + "'.");
        addOption(option, copy.fileName().toStdString());
    }

    const int processCount_;
    const std::string machineFile_;
    const std::vector<std::string> userArguments_ = splitCommandLine(getEnvironmentVariable("KV_ORVIX_MPI_ARGS"));
    ProcessDefinition launcher_;
};

} // namespace

MPIVendor mpiVendorOf(std::string_view program)
{
    const std::string name = Path::toLowerUtf8(Path::stripExtension(Path::getLastToken(program)));
    const std::size_t suffix = name.rfind('_');
    if (name.find("msmpi", suffix) != name.npos)
        return MPIVendor::Microsoft;
    return name.find("impi", suffix) != name.npos ? MPIVendor::Intel : MPIVendor::OpenMPI;
}

ProcessDefinition createMPIProcessDefinition(const ProcessDefinition& program, int processCount,
                                             const std::string& machineFile)
{
    return MPILauncher(processCount, machineFile).around(program);
}

std::vector<std::string> splitCommandLine(std::string_view text)
{
    std::vector<std::string> words;
    bool escaped = false, quoted = false;
    for (const char c : text) {
        const bool separates = c == ' ' && !escaped && !quoted;
        if (separates || words.empty())
            words.emplace_back();
        if (std::exchange(escaped, false))
            words.back() += c;
        else if (c == '"')
            quoted = !quoted;
        else if (c == '^')
            escaped = true;
        else if (!separates)
            words.back() += c;
    }
    return words;
}

} // namespace Utilities::ProcessHelpers
