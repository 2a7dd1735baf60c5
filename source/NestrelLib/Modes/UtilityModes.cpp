#include "NestrelLib/Modes/UtilityModes.h"

#include "Foundation/FileSystem/SuiteSettings.h"
#include "Foundation/Machine/MachineDetails.h"
#include "Foundation/Machine/SchedulerInfo.h"
#include "Foundation/Streams/FileStreams.h"
#include "Foundation/Text/Numbers.h"
#include "Foundation/Text/Strings.h"
#include "NestrelLib/Waits.h"
#include "SolveJob/Launch/ChildRun.h"
#include "SolveJob/Launch/SolverProcessDefinition.h"
#include "Ventrix/Parallel/MpiSelfTest.h"

#include <fmt/format.h>

#include <chrono>

namespace NestrelNS {
namespace {

using namespace std::chrono_literals;

constexpr int mpiTestRanks = 2;
/// A start of MPI takes seconds; a launch that hangs would otherwise hold Nestrel for ever.
constexpr std::chrono::milliseconds mpiTestTimeLimit = 120s;

/// Without blanks around them, and without the empty ones.
std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    for (const std::string& line : FileSystem::split(text, '\n'))
        if (const std::string_view trimmed = Utilities::trim(line); !trimmed.empty())
            lines.emplace_back(trimmed);
    return lines;
}

/// The number after the label, on the first line that begins with it.
std::optional<std::int64_t> reportedNumber(const std::vector<std::string>& lines, std::string_view label)
{
    for (const std::string& line : lines)
        if (line.starts_with(label))
            return Utilities::parseLeadingNumber<std::int64_t>(std::string_view(line).substr(label.size()));
    return std::nullopt;
}

/// Each rank adds its rank plus one, so the sum is right only if every rank took part once.
void checkMPITestReport(const std::vector<std::string>& lines)
{
    const std::optional<std::int64_t> ranks = reportedNumber(lines, Ventrix::Mpi::selfTestRanksLabel);
    if (!ranks)
        throw std::runtime_error("MPI test: the solver reported no number of ranks");
    if (*ranks != mpiTestRanks)
        throw std::runtime_error(
            fmt::format("MPI test: the number of ranks is {} instead of {}", *ranks, mpiTestRanks));
    const std::int64_t expected = Ventrix::Mpi::selfTestSum(mpiTestRanks);
    if (const std::optional<std::int64_t> sum = reportedNumber(lines, Ventrix::Mpi::selfTestSumLabel); sum != expected)
        throw std::runtime_error(fmt::format("MPI test: the sum over the ranks is {}, expected {}",
                                             sum ? std::to_string(*sum) : "missing", expected));
}

} // namespace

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
    const std::string key = FileSystem::readWholeFile(source).value_or("");
    if (key.empty())
        throw std::runtime_error("Failed to read " + source);

    FileSystem::KvofstreamBinary out(keyFile_);
    out << key;
    // A key that was not written is a failure: a caller that is told 0 reads a file that is not there.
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

// A real launch of the solver on two ranks, whose outcome the caller is told (see the class for why).
void MPITest::run() const
{
    using Utilities::ProcessHelpers::ChildRun;
    const auto definition = Utilities::ProcessHelpers::createSolverCheckDefinition({.processCount = mpiTestRanks},
                                                                                   Ventrix::Mpi::selfTestArgument);
    sendStatus("MPI Test : " + definition.commandLine());

    const std::chrono::milliseconds limit = scaledWait(mpiTestTimeLimit);
    const ChildRun test = runChild(definition, limit, [this] { return isCancelled(); });
    switch (test.outcome) {
    case ChildRun::Outcome::NotStarted:
        throw std::runtime_error("MPI test: failed to start " + definition.program + " : " + test.errors);
    case ChildRun::Outcome::Cancelled: throw std::runtime_error("MPI test: cancelled");
    case ChildRun::Outcome::TimedOut:
        throw std::runtime_error(fmt::format("MPI test: the solver's {} ranks did not end within {:g} s, and were "
                                             "stopped",
                                             mpiTestRanks, limit.count() / 1000.0));
    case ChildRun::Outcome::Ended: break;
    }

    const std::vector<std::string> report = linesOf(test.output);
    for (const std::string& line : report)
        sendStatus(line);
    if (!test.succeeded()) {
        for (const std::string& line : linesOf(test.errors))
            sendMessage(line);
        throw std::runtime_error(
            test.crashed ? "MPI test: " + definition.program + " crashed"
                         : fmt::format("MPI test: {} failed with exit code {}", definition.program, test.exitCode));
    }
    checkMPITestReport(report);
}

} // namespace NestrelNS
