#include "Support/Hosts.h"

#include <fmt/format.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>

namespace Support {
namespace {

std::string quoted(const std::string& text)
{
    return "'" + text + "'";
}

std::vector<std::string> inside(pid_t holder, std::vector<std::string> command)
{
    command.insert(command.begin(), {"nsenter", "-t", std::to_string(holder), "-n", "--"});
    return command;
}

/// Starts a process that keeps new namespaces, and waits until its script has set them up.
std::unique_ptr<Process> hold(const std::vector<std::string>& namespaces, const std::string& setUp,
                              const std::string& ready, std::string& why)
{
    // A test that dies takes its hosts with it.
    std::vector<std::string> command = {"setpriv", "--pdeathsig", "KILL", "unshare"};
    command.insert(command.end(), namespaces.begin(), namespaces.end());
    command.insert(command.end(), {"sh", "-c", setUp + " && touch " + quoted(ready) + " && exec sleep infinity"});
    auto holder = std::make_unique<Process>(command);
    if (!waitUntil([&] { return std::filesystem::exists(ready) || holder->hasEnded(); }) || holder->hasEnded())
        why = "no namespaces: " + holder->output();
    return holder;
}

} // namespace

Hosts::Hosts(const std::vector<std::string>& names)
{
    if (geteuid() != 0) {
        why = "network namespaces and their links need root";
        return;
    }
    std::string table = "127.0.0.1 localhost\n";
    for (std::size_t index = 0; index < names.size(); ++index)
        table += fmt::format("10.77.0.{} {}\n", index + 1, names[index]);
    writeFile(folder_ / "hosts", table);
    writeFile(folder_ / "where/.keep", "");

    agent = folder_ / "agent";
    // Like ssh, the agent gives the command a session of its own on the host, and a launcher that kills the agent
    // leaves it running there: across a cut link, nothing would reach it either. The sanitizers' options go along,
    // as a login's profile would set them.
    writeFile(agent, "#!/bin/sh\n"
                     "# Logs in to a host as ssh would: agent [options] host command...\n"
                     "while [ \"${1#-}\" != \"$1\" ]; do shift; done\n"
                     "pid=$(cat " +
                         quoted(folder_ / "where") +
                         "/\"$1\") || exit 255\n"
                         "shift\n"
                         "env -i PATH=/usr/local/bin:/usr/bin:/bin HOME=\"$HOME\" ASAN_OPTIONS=\"$ASAN_OPTIONS\" "
                         "UBSAN_OPTIONS=\"$UBSAN_OPTIONS\" nsenter -t \"$pid\" -n -u -m --wd=/ "
                         "setsid sh -c \"$*\" </dev/null >>" +
                         quoted(folder_ / "remote.log") +
                         " 2>&1 &\n"
                         "trap 'exit 255' TERM INT HUP\n"
                         "wait $!\n");
    chmod(agent.c_str(), 0755);

    switch_ = hold({"--net"}, "ip link add bridge type bridge && ip link set bridge up", folder_ / "switch.ready", why);
    for (const std::string& name : names)
        if (why.empty())
            add(name);
}

void Hosts::add(const std::string& name)
{
    const std::size_t number = hosts.size() + 1;
    const std::string address = fmt::format("10.77.0.{}", number), ready = folder_ / ("host" + address);
    auto holder = hold({"--net", "--uts", "--mount", "--propagation", "private"},
                       "hostname " + quoted(name) + " && mount --bind " + quoted(folder_ / "hosts") +
                           " /etc/hosts && ip link set lo up",
                       ready, why);
    if (!why.empty())
        return;
    const std::string pid = std::to_string(holder->id()), port = fmt::format("port{}", number);
    const std::vector<std::string> steps[] = {
        inside(switch_->id(), {"ip", "link", "add", port, "type", "veth", "peer", "name", "eth0", "netns", pid}),
        inside(switch_->id(), {"ip", "link", "set", port, "master", "bridge", "up"}),
        inside(holder->id(), {"ip", "addr", "add", address + "/24", "dev", "eth0"}),
        inside(holder->id(), {"ip", "link", "set", "eth0", "up"})};
    for (const auto& step : steps)
        if (const ProcessResult result = run(step); result.exitCode != 0) {
            why = "no link to the bridge: " + result.output;
            return;
        }
    writeFile(folder_ / ("where/" + address), pid);
    if (!std::filesystem::exists(folder_ / ("where/" + name)))
        writeFile(folder_ / ("where/" + name), pid);
    hosts.push_back({name, address, std::move(holder)});
}

Hosts::~Hosts()
{
    if (ownNetwork_ >= 0) {
        setns(ownNetwork_, CLONE_NEWNET);
        close(ownNetwork_);
    }
    for (std::size_t index = 0; index < hosts.size(); ++index)
        for (const std::string& process : processesOn(index))
            kill(std::stoi(process.substr(process.rfind(' ') + 1)), SIGKILL);
    hosts.clear(); // before their /etc/hosts goes with the folder
    switch_.reset();
}

std::vector<std::string> Hosts::on(std::size_t index, const std::vector<std::string>& command) const
{
    std::vector<std::string> words = {"nsenter",
                                      "-t",
                                      std::to_string(hosts.at(index).holder->id()),
                                      "-n",
                                      "-u",
                                      "-m",
                                      "--wd=" + std::filesystem::current_path().string(),
                                      "--",
                                      "env",
                                      "OMPI_MCA_plm_rsh_agent=" + agent};
    words.insert(words.end(), command.begin(), command.end());
    return words;
}

void Hosts::enter(std::size_t index)
{
    const int network = open(fmt::format("/proc/{}/ns/net", hosts.at(index).holder->id()).c_str(), O_RDONLY);
    if (ownNetwork_ < 0)
        ownNetwork_ = open("/proc/self/ns/net", O_RDONLY);
    if (network < 0 || ownNetwork_ < 0 || setns(network, CLONE_NEWNET) != 0)
        throw std::runtime_error("Cannot enter host " + hosts.at(index).name);
    close(network);
}

void Hosts::cut(std::size_t index)
{
    run(inside(hosts.at(index).holder->id(), {"ip", "link", "set", "eth0", "down"}));
}

void Hosts::mountOver(std::size_t index, const std::string& folder)
{
    const ProcessResult result = run({"nsenter", "-t", std::to_string(hosts.at(index).holder->id()), "-m", "--",
                                      "mount", "-t", "tmpfs", "tmpfs", folder});
    if (result.exitCode != 0)
        throw std::runtime_error("Cannot mount over " + folder + " on host " + hosts.at(index).name + ": " +
                                 result.output);
}

std::string Hosts::namespaceOf(pid_t process) const
{
    std::error_code error;
    return std::filesystem::read_symlink(fmt::format("/proc/{}/ns/net", process), error).string();
}

std::vector<std::string> Hosts::processesOn(std::size_t index) const
{
    const pid_t holder = hosts.at(index).holder->id();
    const std::string own = namespaceOf(holder);
    std::vector<std::string> found;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos || std::stoi(name) == holder ||
            std::stoi(name) == getpid())
            continue;
        if (namespaceOf(std::stoi(name)) != own)
            continue;
        try {
            std::string program = readFile(entry.path() / "comm");
            found.push_back(program.substr(0, program.find('\n')) + ' ' + name);
        } catch (const std::exception&) { // it has ended meanwhile
        }
    }
    return found;
}

} // namespace Support
