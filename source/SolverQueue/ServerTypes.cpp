#include "SolverQueue/ServerTypes.h"

#include "ServiceLayer/ServiceConnection.h"

#include <cstdlib>
#include <map>
#include <stdexcept>

namespace SolverManager {

namespace {

bool present(const char* name)
{
    return std::getenv(name) != nullptr;
}
std::string valueOf(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

// Read while the static data is initialised, before main, from the service's own environment: whoever starts the
// service sets it, and no client can, as they are read before any client connects and never again. A switch counts
// when present, whatever its value: "0" too turns every account into an administrator, and only removing the
// variable turns that off.
const bool allUsersAdminSwitch = present("KV_ORVIXSOLVER_ALL_USERS_ADMIN");
const bool cleanupSwitch = present("KV_ORVIXSOLVER_CLEANUP_ON_RESTART");
const int formatSwitch = progressFormatFromName(valueOf("KV_ORVIX_SOLVERSERVER_FILEFORMAT"));

bool isQueue(ServerType type)
{
    if (type == ServerType::QueueService)
        return true;
    if (type == ServerType::SolverServer)
        return false;
    // Named with its number, where "Not Implemented" read as a feature still to come.
    throw std::logic_error("Unknown server type " + std::to_string(static_cast<int>(type)) +
                           ": neither the solver server (1) nor the queue service (17)");
}

} // namespace

std::string serverTypeDisplayName(ServerType type)
{
    return std::string(isQueue(type) ? "Quorvane Solver Queue " : "OrvixSolver Server ") + ServiceVersion::full;
}

std::string serverTypeServiceName(ServerType type)
{
    return serverTypeBaseServiceName(type) + ServiceVersion::full;
}

std::string serverTypeBaseServiceName(ServerType type)
{
    return isQueue(type) ? "QuorvaneSolverQueue" : "OrvixSolverServer";
}

std::string serverTypeServerName(ServerType type)
{
    return isQueue(type) ? "QuorvaneSolverQueue" : "SolverServer";
}

std::string serverTypeVersion(ServerType type)
{
    isQueue(type);
    return ServiceVersion::shortText;
}

int serverTypeDefaultPort(ServerType type)
{
    return isQueue(type) ? 26692 : 6692;
}

std::string serverTypeNameVariable(ServerType type)
{
    return isQueue(type) ? "KV_ORVIXQUORVANESOLVERNAME" : "KV_ORVIXSOLVERSERVERNAME";
}

std::string serverTypeJobVariable(ServerType type)
{
    return isQueue(type) ? "KV_ORVIXQUORVANESOLVERJOB" : "KV_ORVIXSOLVERSERVERJOB";
}

int progressFormatFromName(const std::string& name)
{
    static const std::map<std::string, int> formats{
        {"Standard", 1},    {"S", 1},     {"Text", 100},         {"T", 100},   {"Binary", 200},  {"B", 200},
        {"BinaryHex", 201}, {"B16", 201}, {"BinaryBase64", 202}, {"B64", 202}, {"CSVFiles", 10}, {"CSV", 10},
    };
    const auto found = formats.find(name);
    return found == formats.end() ? 202 : found->second;
}

namespace Switches {
bool allUsersAdmin()
{
    return allUsersAdminSwitch;
}
bool cleanupOnRestart()
{
    return cleanupSwitch;
}
int progressFormat()
{
    return formatSwitch;
}
} // namespace Switches

} // namespace SolverManager
