#pragma once

#include <string>
#include <vector>

/// The suite's servers as they run on this computer, found where a user who started them finds them: at their default
/// ports, or at the port that their settings file gives, with no installation record or server list needed.
namespace Trailwick::LocalServers {

struct Server {
    std::string serviceType; ///< the kind that chooses the way of asking it (see ServiceDiagnostics)
    std::string name;        ///< the program, and the stem of its settings file
    int defaultPort;
    bool secure; ///< https
};

/// The queue, the model store, the gateway, the scheduler and the library service.
const std::vector<Server>& servers();
/// `Port` of `$XDG_CONFIG_HOME/Orvix/Services/<name>.ini`, else the default.
int portOf(const Server& server);

/// Whether something at the host takes connections on the port, waiting at most `waitMs`.
bool portTakesConnections(const std::string& host, int port, int waitMs = 3000);
/// For each port, whether something at the host takes connections on it, all looked at together within `waitMs`.
std::vector<bool> portsTakingConnections(const std::string& host, const std::vector<int>& ports, int waitMs = 3000);
/// Looks the host up, waiting at most `waitMs`; false, with the reason, when it is not known.
bool hostIsKnown(const std::string& host, std::string& why, int waitMs = 3000);

} // namespace Trailwick::LocalServers
