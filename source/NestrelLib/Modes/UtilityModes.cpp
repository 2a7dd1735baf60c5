#include "NestrelLib/Modes/UtilityModes.h"

#include "Foundation/FileSystem/SuiteSettings.h"
#include "Foundation/Machine/MachineDetails.h"
#include "Foundation/Machine/SchedulerInfo.h"
#include "Foundation/Streams/FileStreams.h"

#include <iterator>

namespace NestrelNS {

ExitCode UtilityMode::process() noexcept
{
    try {
        run();
        return ExitCode::Success;
    } catch (...) {
        const Failure failure = Failure::of(std::current_exception());
        sendError("Exception : " + failure.message);
        return failure.code;
    }
}

void GetEncryptionKey::run() const
{
    const std::string source = FileSystem::configPath("PublicKey.pem");
    FileSystem::KvifstreamBinary in(source);
    const std::string key(std::istreambuf_iterator<char>(in), {});
    if (key.empty())
        throw std::runtime_error("Failed to read " + source);

    FileSystem::KvofstreamBinary out(keyFile_);
    out << key;
    if (!out.close())
        throw std::runtime_error("Failed to write " + keyFile_);
}

void MachineInfoTest::run() const
{
    const auto count = [](std::optional<int> number) { return number ? std::to_string(*number) : "?"; };
    const auto yesNo = [](bool value) { return std::string(value ? "Yes" : "No"); };

    const MachineDetails& machine = MachineDetails::instance();
    sendStatus("Machine : " + machine.computerName);
    sendStatus("User : " + machine.userName);
    sendStatus("Number Of Sockets : " + std::to_string(machine.numberOfSockets));
    sendStatus("Number Of Cores : " + std::to_string(machine.numberOfCores));
    sendStatus("Number Of Physical Cores : " + std::to_string(machine.numberOfPhysicalCores));

    const SchedulerInfo& scheduler = SchedulerInfo::instance();
    sendStatus("Scheduler : " + yesNo(scheduler.isActive()));
    sendStatus("Scheduler Name : " + scheduler.name);
    sendStatus("Scheduler JobId : " + scheduler.jobId);
    sendStatus("Scheduler Total Number Of Cores : " + count(scheduler.totalNumberOfCores()));
    sendStatus("Scheduler Cores On Current Node : " + count(scheduler.coresOnCurrentNode));
    sendStatus("Scheduler Nodes Count: " + std::to_string(scheduler.nodes.size()));
    for (const SchedulerNode& node : scheduler.nodes) {
        sendStatus("Scheduler Node : " + node.name);
        sendStatus("Scheduler Node Is Current : " + yesNo(node.isCurrent));
        sendStatus("Scheduler Node Available Cores : " + count(node.availableCores));
    }
}

} // namespace NestrelNS
