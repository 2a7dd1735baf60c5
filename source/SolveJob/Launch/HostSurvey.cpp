#include "SolveJob/Launch/HostSurvey.h"

#include "Foundation/Text/Strings.h"
#include "SolveJob/Launch/ChildRun.h"
#include "Ventrix/Parallel/HostIdentity.h"

#include <QRandomGenerator>
#include <QTemporaryFile>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <arpa/inet.h>
#include <netdb.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>

namespace CFDSolveJob {
namespace {

using namespace std::chrono_literals;
using Utilities::ProcessHelpers::ChildRun;
using Ventrix::Mpi::HostIdentity;

std::string firstLines(const std::string& text)
{
    constexpr std::size_t most = 2000;
    return text.size() > most ? text.substr(0, most) + "..." : text;
}

std::string failureOf(const ChildRun& survey, const std::string& program, std::chrono::milliseconds limit)
{
    switch (survey.outcome) {
    case ChildRun::Outcome::NotStarted: return "failed to start " + program + " : " + survey.errors;
    case ChildRun::Outcome::Cancelled: return "cancelled"; // not a failure: `surveyHosts` gives nothing
    case ChildRun::Outcome::TimedOut:
        return fmt::format("the ranks did not report within {} s, and were stopped:\n{}",
                           std::chrono::duration_cast<std::chrono::seconds>(limit).count(), firstLines(survey.errors));
    case ChildRun::Outcome::Ended: break;
    }
    return fmt::format("{} {}:\n{}", program,
                       survey.crashed ? std::string("crashed") : fmt::format("ended with {}", survey.exitCode),
                       firstLines(survey.errors + survey.output));
}

/// The computers that the machine file names, in its order, each once.
std::vector<std::string> computersOf(const std::string& machineFile)
{
    std::vector<std::string> computers;
    std::ifstream file(machineFile);
    for (std::string line; std::getline(file, line);) {
        line = line.substr(0, line.find('#'));
        const std::string_view text = Utilities::trim(line);
        const std::string computer(text.substr(0, text.find_first_of(" \t\r:")));
        if (!computer.empty() && std::ranges::find(computers, computer) == computers.end())
            computers.push_back(computer);
    }
    return computers;
}

std::vector<std::string> ipv4AddressesOf(const std::string& computer)
{
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    std::vector<std::string> addresses;
    if (getaddrinfo(computer.c_str(), nullptr, &hints, &found) != 0)
        return addresses;
    for (const addrinfo* entry = found; entry; entry = entry->ai_next) {
        char text[INET_ADDRSTRLEN] = {};
        if (inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(entry->ai_addr)->sin_addr, text, sizeof text))
            addresses.emplace_back(text);
    }
    freeaddrinfo(found);
    return addresses;
}

/// Whether a rank's report comes from the computer that the machine file names so: by its name, by an address of it,
/// or, for this computer's own loopback names, by its identity.
bool reportsFrom(const std::string& computer, const HostIdentity& report, const std::string& ownComputer)
{
    const std::vector<std::string> own = FileSystem::split(report.addresses, ", ");
    const auto isOwn = [&](const std::string& address) { return std::ranges::find(own, address) != own.end(); };
    if (computer.substr(0, computer.find('.')) == report.name || isOwn(computer))
        return true;
    const std::vector<std::string> resolved = ipv4AddressesOf(computer);
    if (std::ranges::any_of(resolved, isOwn))
        return true;
    return report.computer == ownComputer && !resolved.empty() &&
           std::ranges::all_of(resolved, [](const std::string& address) { return address.starts_with("127."); });
}

/// For a report that fell short: the computers of the machine file from which no rank has reported.
std::string unreported(const std::string& machineFile, const std::vector<HostIdentity>& reports)
{
    const std::vector<std::string> computers = computersOf(machineFile);
    if (reports.empty())
        return fmt::format("\nNo rank has reported. Open MPI starts the ranks only once its launcher (ssh) has "
                           "reached every computer of the machine file ({}): one of them has not answered.",
                           fmt::join(computers, ", "));
    const std::string ownComputer = Ventrix::Mpi::ownHostIdentity().computer;
    std::vector<std::string> silent;
    for (const std::string& computer : computers)
        if (std::ranges::none_of(
                reports, [&](const HostIdentity& report) { return reportsFrom(computer, report, ownComputer); }))
            silent.push_back(computer);
    return silent.empty() ? std::string()
                          : fmt::format("\nNo rank has reported from {} of the machine file.", fmt::join(silent, ", "));
}

/// A file in the model's folder that holds a token of its own, gone with the object.
class FolderMarker {
public:
    explicit FolderMarker(const std::string& folder)
        : file_(QString::fromStdString(std::filesystem::absolute(folder).string() + "/.hostcheck-XXXXXX"))
    {
        const quint64 parts[2] = {QRandomGenerator::system()->generate64(), QRandomGenerator::system()->generate64()};
        token_ = fmt::format("{:016x}{:016x}", parts[0], parts[1]);
        const std::string line = token_ + '\n';
        // Closed, so that another computer's client of a network file system is sure to read it.
        if (!file_.open() || file_.write(line.data(), std::ssize(line)) != std::ssize(line) || !file_.flush())
            throw std::runtime_error("Cannot write in the model's folder '" + folder +
                                     "' to check that every computer "
                                     "sees it: " +
                                     file_.errorString().toStdString());
        file_.close();
    }

    std::string path() const { return file_.fileName().toStdString(); }
    const std::string& token() const { return token_; }

private:
    QTemporaryFile file_;
    std::string token_;
};

} // namespace

std::chrono::seconds hostCheckTimeLimit()
{
    // The kernel sends a connection request again after 1 s, 2 s, 4 s... (each wait at most 120 s) as many times as
    // it is set to (6 by default, 127 s in all), and gives up one wait after the last.
    constexpr std::chrono::seconds forTheLaunch = 60s, longestWait = 120s;
    int retries = 6;
    std::ifstream("/proc/sys/net/ipv4/tcp_syn_retries") >> retries;
    std::chrono::seconds connecting{0};
    for (int attempt = 0; attempt <= std::clamp(retries, 1, 127); ++attempt)
        connecting += std::min(std::chrono::seconds(std::int64_t{1} << std::min(attempt, 7)), longestWait);
    return connecting + forTheLaunch;
}

std::vector<RankHost> surveyHosts(const Utilities::ProcessHelpers::SolverLaunch& launch, const std::string& folder,
                                  std::chrono::milliseconds limit, const std::function<bool()>& isCancelled)
{
    const FolderMarker marker(folder);
    const auto definition = createSolverCheckDefinition(launch, Ventrix::Mpi::hostIdentityArgument, marker.path());
    const ChildRun survey = runChild(definition, limit, isCancelled);
    if (survey.outcome == ChildRun::Outcome::Cancelled)
        return {};

    std::vector<HostIdentity> reports;
    for (const std::string& line : FileSystem::split(survey.output, '\n'))
        if (const auto identity = Ventrix::Mpi::parseHostIdentity(Utilities::trimRight(line)))
            reports.push_back(*identity);
    if (!survey.succeeded())
        throw std::runtime_error(
            "The computers of the machine file could not be reached: " + failureOf(survey, definition.program, limit) +
            (survey.outcome == ChildRun::Outcome::TimedOut ? unreported(launch.machineFile, reports) : ""));
    if (std::ssize(reports) != launch.processCount)
        throw std::runtime_error(fmt::format("The computers of the machine file could not be reached: {} of {} ranks "
                                             "reported:\n{}{}",
                                             reports.size(), launch.processCount,
                                             firstLines(survey.output + survey.errors),
                                             unreported(launch.machineFile, reports)));

    std::vector<RankHost> hosts;
    std::map<std::string, std::size_t> byComputer;
    for (const HostIdentity& identity : reports) {
        const auto [at, isNew] = byComputer.try_emplace(identity.computer, hosts.size());
        if (isNew)
            hosts.push_back({identity.name, identity.addresses, {}, {}});
        hosts[at->second].ranks.push_back(identity.rank);
        if (identity.seen != marker.token())
            hosts[at->second].blind.push_back(identity.rank);
    }
    for (RankHost& host : hosts) {
        std::ranges::sort(host.ranks);
        std::ranges::sort(host.blind);
    }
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

void requireSharedFolder(const std::vector<RankHost>& hosts, const std::string& folder)
{
    std::vector<std::string> blind;
    for (const RankHost& host : hosts)
        if (!host.blind.empty())
            blind.push_back(fmt::format(
                "{} ({}){}", host.name, host.addresses,
                host.blind.size() == host.ranks.size()
                    ? std::string()
                    : fmt::format(" for rank{} {}", host.blind.size() > 1 ? "s" : "", fmt::join(host.blind, ", "))));
    if (blind.empty())
        return;
    throw std::runtime_error(fmt::format(
        "The model's folder '{}' is not shared with {}: a file written there from this computer is not seen there, "
        "and the ranks would fail to read the model. Share the folder with every computer of the machine file at the "
        "same path.",
        folder, fmt::join(blind, " and ")));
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
