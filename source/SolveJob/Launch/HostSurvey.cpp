#include "SolveJob/Launch/HostSurvey.h"

#include "Foundation/Text/Strings.h"
#include "SolveJob/Launch/ChildRun.h"
#include "Ventrix/Parallel/HostIdentity.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <map>

namespace CFDSolveJob {
namespace {

using namespace std::chrono_literals;
using Utilities::ProcessHelpers::ChildRun;

/// The launcher reaches every computer and each rank prints one line: more than that is a launch that hangs.
constexpr std::chrono::milliseconds surveyTimeLimit = 120s;

std::string firstLines(const std::string& text)
{
    constexpr std::size_t most = 2000;
    return text.size() > most ? text.substr(0, most) + "..." : text;
}

std::string failureOf(const ChildRun& survey, const std::string& program)
{
    switch (survey.outcome) {
    case ChildRun::Outcome::NotStarted: return "failed to start " + program + " : " + survey.errors;
    case ChildRun::Outcome::Cancelled: return "cancelled";
    case ChildRun::Outcome::TimedOut:
        return fmt::format("the ranks did not report within {} s, and were stopped", surveyTimeLimit.count() / 1000);
    case ChildRun::Outcome::Ended: break;
    }
    return fmt::format("{} {}:\n{}", program,
                       survey.crashed ? std::string("crashed") : fmt::format("ended with {}", survey.exitCode),
                       firstLines(survey.errors + survey.output));
}

} // namespace

std::vector<RankHost> surveyHosts(const Utilities::ProcessHelpers::SolverLaunch& launch,
                                  const std::function<bool()>& isCancelled)
{
    const auto definition = createSolverCheckDefinition(launch, Ventrix::Mpi::hostIdentityArgument);
    const ChildRun survey = runChild(definition, surveyTimeLimit, isCancelled);
    if (!survey.succeeded())
        throw std::runtime_error("The computers of the machine file could not be reached: " +
                                 failureOf(survey, definition.program));

    std::vector<RankHost> hosts;
    std::map<std::string, std::size_t> byComputer;
    int reports = 0;
    for (const std::string& line : FileSystem::split(survey.output, '\n')) {
        const auto identity = Ventrix::Mpi::parseHostIdentity(Utilities::trimRight(line));
        if (!identity)
            continue;
        ++reports;
        const auto [at, isNew] = byComputer.try_emplace(identity->computer, hosts.size());
        if (isNew)
            hosts.push_back({identity->name, identity->addresses, {}});
        hosts[at->second].ranks.push_back(identity->rank);
    }
    if (reports != launch.processCount)
        throw std::runtime_error(fmt::format("The computers of the machine file could not be reached: {} of {} ranks "
                                             "reported:\n{}",
                                             reports, launch.processCount, firstLines(survey.output + survey.errors)));
    for (RankHost& host : hosts)
        std::ranges::sort(host.ranks);
    std::ranges::sort(hosts, {}, [](const RankHost& host) { return host.ranks.front(); });
    return hosts;
}

void requireDistinctNames(const std::vector<RankHost>& hosts)
{
    for (auto first = hosts.begin(); first != hosts.end(); ++first)
        for (auto second = first + 1; second != hosts.end(); ++second)
            if (first->name == second->name)
                throw std::runtime_error(fmt::format(
                    "Two computers of the machine file are both named \"{}\" (at {} and at {}): Open MPI takes "
                    "computers of one name for one, and its ranks would fail. Give each computer a name of its own.",
                    first->name, first->addresses, second->addresses));
}

std::string describe(const std::vector<RankHost>& hosts)
{
    std::string text;
    for (const RankHost& host : hosts)
        text += fmt::format("{} ({}): rank{} {}\n", host.name, host.addresses, host.ranks.size() > 1 ? "s" : "",
                            fmt::join(host.ranks, ", "));
    return text;
}

} // namespace CFDSolveJob
