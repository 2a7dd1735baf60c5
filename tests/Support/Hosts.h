#pragma once

#include "Support/Process.h"
#include "Support/TempDir.h"

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

namespace Support {

/// Computers on this machine, for solves over several of them. Each host is a network, UTS and mount namespace of its
/// own, with the address 10.77.0.N on one bridge, its own host name and its own /etc/hosts, which names them all. They
/// share the file system, as computers that share a folder at the same path would. Open MPI's launcher reaches a host
/// through `agent`, a script that enters its namespaces with a fresh environment, as ssh would log in.
///
///     Hosts hosts({"hosta", "hostb"});
///     if (!hosts.why.empty())
///         GTEST_SKIP() << hosts.why;
///     run(hosts.on(0, {"mpiexec", "-host", "10.77.0.1,10.77.0.2", "hostname"}));
///
/// Needs root (or a namespace's administrator) for the links; `why` says what was missing.
class Hosts {
public:
    explicit Hosts(const std::vector<std::string>& names);
    ~Hosts();
    Hosts(const Hosts&) = delete;
    Hosts& operator=(const Hosts&) = delete;

    struct Host {
        std::string name;
        std::string address;
        std::unique_ptr<Process> holder; ///< the process that keeps its namespaces
    };

    /// The command as the user of host `index` would run it, with Open MPI's launcher set to the agent.
    std::vector<std::string> on(std::size_t index, const std::vector<std::string>& command) const;
    /// Moves this process onto host `index`, with the network of the programs that it starts from then on, until the
    /// end of the fixture.
    void enter(std::size_t index);
    /// Sets the link of host `index` down, as a pulled cable would.
    void cut(std::size_t index);
    /// Mounts an empty file system over `folder` on host `index` alone, as a computer that does not share it.
    void mountOver(std::size_t index, const std::string& folder);
    /// The processes that run on host `index` (but the one that keeps it), such as "Ventrix 2314".
    std::vector<std::string> processesOn(std::size_t index) const;

    std::vector<Host> hosts;
    std::string agent; ///< the script that the launcher runs in place of ssh
    std::string why;   ///< empty when the hosts are up

private:
    void add(const std::string& name);
    std::string namespaceOf(pid_t process) const;

    TempDir folder_;
    std::unique_ptr<Process> switch_; ///< holds the bridge
    int ownNetwork_ = -1;             ///< while this process is on a host
};

} // namespace Support
