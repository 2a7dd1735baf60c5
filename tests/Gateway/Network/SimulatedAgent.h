#pragma once
// A simulated SNMP agent (snmpsim) for the tests of the network sources.
#include "Support/Ports.h"
#include "Support/Process.h"
#include "Support/TempDir.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <stdexcept>
#include <string>

namespace SNMPTest {

inline int freeUdpPort()
{
    return Support::reservedPort(Support::PortKind::Udp);
}

/// The simulator on a free loopback port, serving each community its records ("OID|BER type|value" lines).
class SimulatedAgent {
public:
    /// On `host`, when given, the standard port 161: the sources ask that port, so such an agent stands on an address
    /// of the loopback range of its own.
    explicit SimulatedAgent(const std::map<std::string, std::string>& communities, const std::string& host = {})
        : host_(host.empty() ? "127.0.0.1" : host), port_(host.empty() ? freeUdpPort() : 161)
    {
        // The simulator drops root's rights and must still read its data and write its cache.
        chmod(dir_.path().c_str(), 0755);
        for (const auto& [community, records] : communities)
            Support::writeFile(dir_ / ("data/" + community + ".snmprec"), records);
        mkdir((dir_ / "cache").c_str(), 0777);
        chmod((dir_ / "cache").c_str(), 0777);
        std::vector<std::string> command{"/usr/bin/snmpsimd",
                                         "--data-dir=" + dir_ / "data",
                                         "--cache-dir=" + dir_ / "cache",
                                         "--agent-udpv4-endpoint=" + address(),
                                         "--v2c-arch",
                                         "--logging-method=null"};
        if (geteuid() == 0) {
            command.push_back("--process-user=nobody");
            command.push_back("--process-group=nogroup");
        }
        process_ = std::make_unique<Support::Process>(command);
        bool answers = false;
        Support::waitUntil([&] {
            answers = Support::run({"snmpget", "-v1", "-c", communities.begin()->first, "-r0", "-t0.3", address(), "1.3.6.1.2.1.1.5.0"})
                          .exitCode == 0;
            return answers || process_->hasEnded();
        });
        if (!answers)
            throw std::runtime_error("snmpsimd did not answer: " + process_->output());
    }

    std::string address() const { return host_ + ":" + std::to_string(port_); }
    const std::string& host() const { return host_; }

private:
    Support::TempDir dir_;
    std::string host_;
    int port_;
    std::unique_ptr<Support::Process> process_;
};

} // namespace SNMPTest
