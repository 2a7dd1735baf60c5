#include "Foundation/Machine/MachineDetails.h"

#include "Foundation/Machine/SchedulerInfo.h"
#include "Support/Environment.h"
#include "Support/TempDir.h"

#include <gmock/gmock.h>

#include <fstream>
#include <limits>
#include <list>

TEST(MachineDetails, ComeFromTheKernelsFiles)
{
    const Support::TempDir root;
    Support::writeFile(root / "sys/class/net/eth0/address", "00:1a:2b:3c:4d:5e\n");
    Support::writeFile(root / "sys/class/net/lo/address", "00:00:00:00:00:00\n");
    Support::writeFile(root / "sys/class/dmi/id/board_serial", "  AB 12 \n");
    Support::writeFile(root / "proc/cpuinfo", "model\t: 85\nmodel name\t: Some CPU: fast\ncpu MHz\t\t: 2904.012\n");
    Support::writeFile(root / "etc/os-release", "PRETTY_NAME=\"Debian 12\"\n");

    const auto details = MachineDetails::collect(root.path());
    EXPECT_THAT(details.macAddresses, testing::ElementsAre("001a2b3c4d5e"));
    EXPECT_EQ(details.baseboardSerial, "AB 12");
    EXPECT_EQ(details.processorType, "Some CPU: fast");
    EXPECT_EQ(details.processorSpeed, "2904 MHz");
    EXPECT_THAT(details.operatingSystem, testing::StartsWith("Debian 12 (Linux "));
    // The kernel gives the total in KiB: the same figure in MiB.
    std::ifstream meminfo("/proc/meminfo");
    std::string label;
    std::uint64_t kib = 0;
    while (meminfo >> label && label != "MemTotal:")
        meminfo.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
    ASSERT_TRUE(meminfo >> kib);
    EXPECT_EQ(details.memory, std::to_string(kib >> 10) + "MB");
    EXPECT_EQ(details.videoAdapter, "");
}

TEST(SchedulerInfo, IsReadFromTheEnvironment)
{
    const std::string here = MachineDetails::instance().computerName;
    const int localCores = static_cast<int>(MachineDetails::instance().numberOfCores);
    using Variables = std::vector<std::pair<std::string, std::string>>;
    const auto slurm = [](Variables variables) {
        variables.insert(variables.end(), {{"KV_ORVIX_HPC_ALLOW_SLURM", "1"}, {"SLURM_CLUSTER_NAME", "c"}});
        return variables;
    };
    using enum SchedulerType;
    // Each case is read into a fresh record, one after another: a record that kept the core counts of the case before
    // it would give the HPC Pack jobs the local computer's, and the Rescale job without counts the 36 of the one
    // before.
    const struct {
        Variables variables;
        SchedulerType type;
        std::vector<SchedulerNode> nodes;
        std::optional<int> coresHere, total;
    } cases[] = {
        {{{"SLURM_CLUSTER_NAME", "not allowed"}}, None, {{here, true, localCores}}, localCores, localCores},
        {{{"KV_ORVIX_IGNORE_SCHEDULER", "1"}, {"LSB_EXEC_CLUSTER", "c"}},
         None,
         {{here, true, localCores}},
         localCores,
         localCores},
        {{{"KV_ORVIXEMBEDDEDLOCALNAME", "n"}}, EmbeddedLocal, {{here, true, localCores}}, localCores, localCores},
        {{{"CCP_CLUSTER_NAME", "c"}, {"CCP_NODES", "2 other 8 " + here + " 16"}},
         HpcPack,
         {{"other", false, 8}, {here, true, 16}},
         16,
         24},
        // An empty list of counts is passed over for the list of names.
        {{{"CCP_CLUSTER_NAME", "c"}, {"CCP_NODES_CORES", ""}, {"CCP_NODES", "1 other 8"}},
         HpcPack,
         {{"other", false, 8}},
         8,
         8},
        // A count with a single name is no list; a blank after the last count is a nameless node of its own.
        {{{"CCP_CLUSTER_NAME", "c"}, {"CCP_NODES", "1 other"}}, HpcPack, {}, {}, {}},
        {{{"CCP_CLUSTER_NAME", "c"}, {"CCP_NODES", "2 other 8 " + here + " 16 "}},
         HpcPack,
         {{"other", false, 8}, {here, true, 16}, {""}},
         16,
         24},
        {{{"LSB_EXEC_CLUSTER", "c"}, {"LSB_MCPU_HOSTS", "a 4 b four c"}}, Lsf, {{"a", false, 4}, {"b"}}, 4, 4},
        {{{"LSB_EXEC_CLUSTER", "c"}, {"LSB_MCPU_HOSTS", "a 4 "}}, Lsf, {{"a", false, 4}}, 4, 4},
        {slurm({{"SLURM_JOB_NUM_NODES", "3"}, {"SLURM_JOB_CPUS_PER_NODE", "4(x2),2"}}),
         Slurm,
         {{here, true, 4}, {"", false, 4}, {"", false, 2}},
         4,
         10},
        {slurm({{"SLURM_JOB_NUM_NODES", "3"}, {"SLURM_NTASKS", "10"}}),
         Slurm,
         {{here, true, 4}, {"", false, 3}, {"", false, 3}},
         4,
         10},
        {slurm({{"SLURM_JOB_NUM_NODES", "3"}, {"SLURM_NTASKS", "2"}}),
         Slurm,
         {{here, true, 2}, {"", false, 0}, {"", false, 0}},
         2,
         2},
        {{{"RESCALE_CORE_TYPE", "t"}, {"RESCALE_NODES_PER_SLOT", "2"}, {"RESCALE_CORES_PER_NODE", "36"}},
         Rescale,
         {{"", true, 36}, {"", false, 36}},
         36,
         72},
        {{{"RESCALE_CORE_TYPE", "without its counts"}}, None, {}, {}, {}}};

    for (const auto& expected : cases) {
        SCOPED_TRACE(testing::PrintToString(expected.variables));
        std::list<Support::ScopedVariable> environment;
        for (const auto& [name, value] : expected.variables)
            environment.emplace_back(name, value);
        testing::internal::CaptureStderr();
        const auto job = SchedulerInfo::detect();
        const std::string failure = testing::internal::GetCapturedStderr();
        // Only the job whose counts are missing cannot be read.
        EXPECT_EQ(failure.starts_with("Failure to analizing Scheduler"),
                  expected.variables.size() == 1 && expected.variables[0].first == "RESCALE_CORE_TYPE")
            << failure;
        EXPECT_EQ(job.type, expected.type);
        EXPECT_EQ(job.nodes, expected.nodes);
        EXPECT_EQ(job.coresOnCurrentNode, expected.coresHere);
        EXPECT_EQ(job.totalNumberOfCores(), expected.total);
    }

    // The list with the nodes' counts comes before the one of names, and the job names its cluster and itself.
    const Support::ScopedVariable cluster("CCP_CLUSTER_NAME", "c"), id("CCP_JOBID", "17"),
        withCores("CCP_NODES_CORES", "1 " + here + " 6"), names("CCP_NODES", "1 other");
    const auto job = SchedulerInfo::detect();
    EXPECT_EQ(std::tuple(job.name, job.jobId, job.type), std::tuple("c", "17", HpcPack));
    EXPECT_EQ(job.nodes, (std::vector<SchedulerNode>{{here, true, 6}}));
}

TEST(SchedulerInfo, NamesTheListedTypesAndRefusesOthers)
{
    EXPECT_EQ(schedulerTypeName(SchedulerType::Slurm), "SLURM");
    EXPECT_EQ(schedulerTypeName(SchedulerType::EmbeddedLocal), "OrvixNestrel Local");
    EXPECT_EQ(schedulerTypeName(SchedulerType::None), "Unknown");
    EXPECT_EQ(schedulerTypeName(SchedulerType::HpcConnector), "HPCConnector");
    for (const int code : {2, 7, -3})
        EXPECT_THAT([code] { schedulerTypeName(static_cast<SchedulerType>(code)); },
                    testing::ThrowsMessage<std::logic_error>("Unknown scheduler type " + std::to_string(code)));
}
