#pragma once

#include "Support/Environment.h"
#include "Support/Process.h"
#include "Support/TempDir.h"

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

namespace Support {

/// A veth pair whose far end lies in a network namespace of a user namespace of its own (`unshare -rn`).
///
/// The far end may hold several addresses: `sameNetwork` of the near end's /24 (10.231.T.2 onwards, `farAddress` the
/// first), and one in each of `otherNetworks` networks of their own (172.16+K.T.2), which this computer reaches
/// through the pair: a host that claims many addresses of its segment, and peers of other networks behind it.
class SecondNamespace {
public:
    /// With `ipv6`, the ends hold the same of IPv6 as well: the far end's of the near end's /64 (fd5e:T::2 onwards)
    /// and one of each other /64 (fd5e:T:K+1::2), `farAddresses6`, `otherAddresses6` and `nearAddress6`.
    explicit SecondNamespace(const TempDir& folder, int sameNetwork = 1, int otherNetworks = 0, bool ipv6 = false)
        : folder_(folder)
    {
        const int tag = static_cast<int>(getpid() % 250);
        near_ = "vqa" + std::to_string(getpid() % 100000);
        far_ = "vqb" + std::to_string(getpid() % 100000);
        nearAddress = "10.231." + std::to_string(tag) + ".1";
        farAddress = "10.231." + std::to_string(tag) + ".2";
        for (int i = 0; i < sameNetwork; ++i)
            farAddresses.push_back("10.231." + std::to_string(tag) + "." + std::to_string(2 + i));
        for (int k = 0; k < otherNetworks; ++k)
            otherAddresses.push_back("172." + std::to_string(16 + k) + "." + std::to_string(tag) + ".2");
        if (ipv6) {
            const std::string prefix = "fd5e:" + std::to_string(tag) + ":";
            nearAddress6 = prefix + ":1";
            for (int i = 0; i < sameNetwork; ++i)
                farAddresses6.push_back(prefix + ":" + std::to_string(2 + i));
            for (int k = 0; k < otherNetworks; ++k)
                otherAddresses6.push_back(prefix + std::to_string(k + 1) + "::2");
        }
        const ProcessResult made = run({"ip", "link", "add", near_, "type", "veth", "peer", "name", far_});
        if (made.exitCode != 0) {
            why = "no veth pair: " + made.output;
            return;
        }
        made_ = true;
        run({"ip", "addr", "add", nearAddress + "/24", "dev", near_});
        run({"ip", "link", "set", near_, "up"});
        // The routes go with the pair.
        for (const std::string& address : otherAddresses)
            run({"ip", "route", "add", address.substr(0, address.rfind('.')) + ".0/24", "dev", near_});
        if (!nearAddress6.empty())
            run({"ip", "-6", "addr", "add", nearAddress6 + "/64", "dev", near_, "nodad"});
        for (const std::string& address : otherAddresses6)
            run({"ip", "-6", "route", "add", address.substr(0, address.size() - 3) + "::/64", "dev", near_});
    }
    ~SecondNamespace()
    {
        if (made_)
            run({"ip", "link", "del", near_});
    }

    /// Runs the command inside, once the far end is there and up; empty `why` unless it could not.
    ProcessResult runInside(const std::vector<std::string>& command)
    {
        std::string script = "echo $$ > '" + (folder_ / "inside.pid") + "'; while [ ! -e '" + (folder_ / "go") +
                             "' ]; do sleep 0.05; done; ip link set lo up && ip addr add " + farAddress + "/24 dev " +
                             far_ + " && ip link set " + far_ + " up || exit 90; ";
        for (std::size_t i = 1; i < farAddresses.size(); ++i)
            script += "ip addr add " + farAddresses[i] + "/24 dev " + far_ + " || exit 90; ";
        for (const std::string& address : otherAddresses)
            script += "ip addr add " + address + "/24 dev " + far_ + " || exit 90; ";
        for (const std::string& address : farAddresses6)
            script += "ip -6 addr add " + address + "/64 dev " + far_ + " nodad || exit 91; ";
        for (const std::string& address : otherAddresses6)
            script += "ip -6 addr add " + address + "/64 dev " + far_ + " nodad || exit 91; ";
        script += "exec";
        for (const std::string& part : command)
            script += " '" + part + "'";
        Process inside({"unshare", "-rn", "sh", "-c", script});
        // The file exists before the shell has written its number into it.
        const auto written = [&] {
            return std::filesystem::exists(folder_ / "inside.pid") &&
                   readFile(folder_ / "inside.pid").find('\n') != std::string::npos;
        };
        if (!waitUntil([&] { return written() || inside.hasEnded(); }) || inside.hasEnded()) {
            why = "no namespace: " + inside.output();
            return inside.wait();
        }
        const std::string pid = readFile(folder_ / "inside.pid");
        const ProcessResult moved = run({"ip", "link", "set", far_, "netns", pid.substr(0, pid.find('\n'))});
        writeFile(folder_ / "go", "");
        if (moved.exitCode != 0)
            why = "the far end cannot be moved: " + moved.output;
        return inside.wait();
    }

    std::string nearAddress;
    std::string farAddress;
    std::vector<std::string> farAddresses;   ///< of the near end's network, `farAddress` first
    std::vector<std::string> otherAddresses; ///< one of each other network
    std::string nearAddress6;                 ///< with IPv6
    std::vector<std::string> farAddresses6;   ///< of the near end's /64
    std::vector<std::string> otherAddresses6; ///< one of each other /64
    std::string why;

private:
    const TempDir& folder_;
    std::string near_;
    std::string far_;
    bool made_ = false;
};

} // namespace Support
