#include "Foundation/Machine/SchedulerInfo.h"

#include "Foundation/FileSystem/Environment.h"
#include "Foundation/FileSystem/MachineInfo.h"
#include "Foundation/Text/Strings.h"

#include <algorithm>
#include <iostream>
#include <stdexcept>
#include <string>

namespace {

using FileSystem::hasEnvironmentVariable;
namespace MachineInfo = FileSystem::MachineInfo;

std::string variable(const std::string& name)
{
    return FileSystem::getEnvironmentVariable(name, "");
}

std::optional<int> ifPositive(int count)
{
    return count > 0 ? std::optional(count) : std::nullopt;
}

/// The count in a variable that may be missing, but must otherwise be a number.
std::optional<int> countIn(const std::string& name)
{
    const std::string text = variable(name);
    return text.empty() ? std::nullopt : ifPositive(std::stoi(text));
}

SchedulerNode namedNode(const std::string& name, const std::string& cores)
{
    SchedulerNode node{name, name == MachineInfo::computername()};
    try {
        node.availableCores = ifPositive(std::stoi(cores));
    } catch (const std::logic_error&) { // the node stays, without a count
    }
    return node;
}

void identify(SchedulerInfo& job, SchedulerType type, const std::string& nameVariable, const std::string& jobVariable)
{
    job.name = variable(nameVariable);
    job.jobId = variable(jobVariable);
    job.type = type;
}

/// Outside a scheduler, and for the suite's own servers, the record names this computer as the only node, with its
/// processor count, where it could be left empty: one record serves both the solve job and Nestrel, whose report of
/// the job lists the local machine. The type stays None outside a scheduler, so what the solve takes from it there
/// is unchanged: its automatic core count is 1, and no node's count limits its threads.
void useLocalComputer(SchedulerInfo& job)
{
    job.totalCores = static_cast<int>(MachineInfo::numberOfProcessors());
    job.nodes.push_back({MachineInfo::computername(), true, job.totalCores});
}

bool readSuiteServer(SchedulerInfo& job)
{
    static constexpr std::pair<SchedulerType, const char*> servers[] = {
        {SchedulerType::SolverServer, "KV_ORVIXSOLVERSERVER"},
        {SchedulerType::QuorvaneSolver, "KV_ORVIXQUORVANESOLVER"},
        {SchedulerType::IntegratedServer, "KV_ORVIXINTEGRATEDSERVER"},
        {SchedulerType::EmbeddedLocal, "KV_ORVIXEMBEDDEDLOCAL"},
        {SchedulerType::RemoteSsh, "KV_ORVIXEMBEDDEDLREMOTESSH"}};

    for (const auto& [type, stem] : servers) {
        const std::string prefix = stem;
        if (hasEnvironmentVariable(prefix + "NAME")) {
            identify(job, type, prefix + "NAME", prefix + "JOB");
            useLocalComputer(job);
            return true;
        }
    }
    return false;
}

/// The node list is "<count> <name> <cores> <name> <cores> ...".
void readHpcPack(SchedulerInfo& job)
{
    job.totalCores = countIn("CCP_NUMCPUS");
    const auto words =
        FileSystem::split(FileSystem::getEnvironmentVariable("CCP_NODES_CORES", variable("CCP_NODES")), ' ');
    for (std::size_t i = 1; words.size() >= 3 && i < words.size(); i += 2)
        job.nodes.push_back(namedNode(words[i], i + 1 < words.size() ? words[i + 1] : ""));
    identify(job, SchedulerType::HpcPack, "CCP_CLUSTER_NAME", "CCP_JOBID");
}

/// The node list is "<name> <cores> <name> <cores> ...".
void readLsf(SchedulerInfo& job)
{
    job.totalCores = countIn("LSB_DJOB_NUMPROC");
    const auto words = FileSystem::split(variable("LSB_MCPU_HOSTS"), ' ');
    for (std::size_t i = 0; i + 1 < words.size(); i += 2)
        job.nodes.push_back(namedNode(words[i], words[i + 1]));
    identify(job, SchedulerType::Lsf, "LSB_EXEC_CLUSTER", "LSB_JOBID");
}

/// Slurm names no nodes here: the first is this computer.
void addSlurmNodes(SchedulerInfo& job, int count, std::optional<int> cores)
{
    for (int i = 0; i < count; ++i) {
        const bool first = job.nodes.empty();
        job.nodes.push_back({first ? MachineInfo::computername() : "", first, cores});
    }
}

void readSlurm(SchedulerInfo& job)
{
    job.totalCores = countIn("SLURM_NTASKS");
    job.coresOnCurrentNode = countIn("SLURM_CPUS_ON_NODE");
    const int nodeCount = countIn("SLURM_JOB_NUM_NODES").value_or(0);
    const std::string coresPerNode = variable("SLURM_JOB_CPUS_PER_NODE");

    if (nodeCount > 1 && !coresPerNode.empty()) {
        for (const auto& group : FileSystem::split(coresPerNode, ',')) { // "4" or "4(x2)"
            const int cores = std::stoi(group);
            const auto bracket = group.find('(');
            addSlurmNodes(job, bracket == group.npos ? 1 : std::stoi(group.substr(bracket + 2)), ifPositive(cores));
        }
    } else if (nodeCount > 1 && job.totalCores) {
        const int share = *job.totalCores / nodeCount;
        addSlurmNodes(job, 1, share + *job.totalCores % nodeCount);
        addSlurmNodes(job, nodeCount - 1, share);
    }
    identify(job, SchedulerType::Slurm, "SLURM_CLUSTER_NAME", "SLURM_JOB_ID");
}

void readRescale(SchedulerInfo& job)
{
    const int nodeCount = std::stoi(variable("RESCALE_NODES_PER_SLOT"));
    job.coresOnCurrentNode = std::stoi(variable("RESCALE_CORES_PER_NODE"));
    for (int node = 0; node < nodeCount; ++node)
        job.nodes.push_back({"", node == 0, ifPositive(*job.coresOnCurrentNode)});
    job.coreType = variable("RESCALE_CORE_TYPE");
    identify(job, SchedulerType::Rescale, "RESCALE_CLUSTER_ID", "USER");
}

void readEnvironment(SchedulerInfo& job)
{
    if (hasEnvironmentVariable("KV_ORVIX_IGNORE_SCHEDULER"))
        return useLocalComputer(job);
    if (readSuiteServer(job))
        return;
    if (hasEnvironmentVariable("CCP_CLUSTER_NAME"))
        return readHpcPack(job);
    if (hasEnvironmentVariable("LSB_EXEC_CLUSTER"))
        return readLsf(job);
    if (hasEnvironmentVariable("KV_ORVIX_HPC_ALLOW_SLURM") && hasEnvironmentVariable("SLURM_CLUSTER_NAME"))
        return readSlurm(job);
    if (hasEnvironmentVariable("RESCALE_CORE_TYPE"))
        return readRescale(job);
    useLocalComputer(job);
}

} // namespace

std::string schedulerTypeName(SchedulerType type)
{
    switch (type) {
    case SchedulerType::RemoteSsh: return "OrvixNestrel RemoteSSH";
    case SchedulerType::EmbeddedLocal: return "OrvixNestrel Local";
    case SchedulerType::None: return "Unknown";
    case SchedulerType::Manual: return "Manual";
    case SchedulerType::IntegratedServer: return "OrvixIntegrated";
    case SchedulerType::SolverServer: return "OrvixSolver";
    case SchedulerType::QuorvaneSolver: return "QuorvaneSolver";
    case SchedulerType::HpcConnector: return "HPCConnector";
    case SchedulerType::Rescale: return "Rescale";
    case SchedulerType::HpcPack: return "MSHPCPack";
    case SchedulerType::Lsf: return "IBMLSF";
    case SchedulerType::Slurm: return "SLURM";
    }
    // A value outside the table: a fault of the caller, which asks only for a detected type. The text names the value,
    // so that whoever reads the log sees the caller's fault, and goes looking for no scheduler that the system lacks.
    throw std::logic_error("Unknown scheduler type " + std::to_string(static_cast<int>(type)));
}

const SchedulerInfo& SchedulerInfo::instance()
{
    static const SchedulerInfo job = detect();
    return job;
}

SchedulerInfo SchedulerInfo::detect()
{
    SchedulerInfo job;
    try {
        readEnvironment(job);
        if (const auto node = job.currentNode() ? job.currentNode() : job.firstNode(); node && !job.coresOnCurrentNode)
            job.coresOnCurrentNode = node->availableCores;
    } catch (const std::exception& error) {
        // The two texts are kept as they have always read, slip and all: they go to standard error, which the
        // scheduler or server that started the job keeps in the job's log, where a reader may look for them.
        std::cerr << "Failure to analizing Scheduler" << error.what() << std::endl;
    } catch (...) {
        std::cerr << "Unknown Failure to analizing Scheduler" << std::endl;
    }
    return job;
}

std::optional<SchedulerNode> SchedulerInfo::currentNode() const
{
    const auto node = std::ranges::find(nodes, true, &SchedulerNode::isCurrent);
    return node == nodes.end() ? std::nullopt : std::optional(*node);
}

std::optional<SchedulerNode> SchedulerInfo::firstNode() const
{
    return nodes.empty() ? std::nullopt : std::optional(nodes.front());
}

std::optional<int> SchedulerInfo::totalNumberOfCores() const
{
    if (totalCores)
        return totalCores;
    std::optional<int> sum;
    for (const auto& node : nodes)
        if (node.availableCores)
            sum = sum.value_or(0) + *node.availableCores;
    return sum;
}
