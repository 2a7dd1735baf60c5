#include "Trailwick/ServiceCatalogue.h"

#include <array>
#include <map>
#include <set>
#include <stdexcept>

namespace Trailwick::ServiceCatalogue {

namespace {

struct ServerType {
    int type;
    const char* baseName;
    const char* bareDisplayName;
    int defaultPort;
};

constexpr std::array<ServerType, 2> serverTypes{{{1, "OrvixSolverServer", "OrvixSolver Server", 6692},
                                                 {17, "QuorvaneSolverQueue", "Quorvane Solver Queue", 26692}}};

const ServerType& serverType(int type)
{
    for (const ServerType& known : serverTypes)
        if (known.type == type)
            return known;
    // A caller's mistake, never shown to a user nor read by a peer: the text names the type asked for and the two
    // that are known, where a bare "Not Implemented" would leave the reader to find which call asked for what.
    throw std::logic_error("Unknown server type " + std::to_string(type) +
                           ": neither the solver server (1) nor the queue service (17)");
}

// The programs of this system have no extension. The store and its access service are servers of their own here
// (ModelStoreServer), not web services behind an Internet shortcut, so no shortcut names one.
const std::set<std::string> applicationExecutables{"QuorvaneSolver", "Helmstead"};
const std::set<std::string> serverExecutables{"QuorvaneSolverQueue", "GatewayServer", "SchedulerServer",
                                              "LibraryService", "ModelStoreServer"};
const std::set<std::string> webServiceShortcuts{};

std::map<std::string, std::string>& applicationIcons()
{
    static std::map<std::string, std::string> icons{{"QuorvaneSolver", "QuorvaneSolver"},
                                                    {"Helmstead", "Helmstead"},
                                                    {"GatewayServer", "Gateway"},
                                                    {"QuorvaneSolverQueue", "SolverServer"},
                                                    {"SchedulerServer", "SchedulerServer"},
                                                    {"LibraryService", "LibraryService"}};
    return icons;
}

} // namespace

std::string schedulerServiceName()
{
    return std::string("Veltrane Scheduler Server ") + releaseLabel;
}

std::string gatewayServiceName()
{
    return std::string("OrvixGatewayServer Service ") + releaseLabel;
}

std::string libraryServiceName()
{
    return std::string("OrvixLibraryService ") + releaseLabel;
}

std::string serverSuiteSettingsName()
{
    return std::string("OrvixServerSuite") + releaseLabel;
}

std::string serverTypeDisplayName(int type, bool bare)
{
    const ServerType& known = serverType(type);
    return bare ? known.bareDisplayName : std::string(known.bareDisplayName) + " " + releaseLabel;
}

std::optional<int> serverTypeFromDisplayName(const std::string& name)
{
    for (const ServerType& known : serverTypes)
        if (name == serverTypeDisplayName(known.type) || name == known.bareDisplayName)
            return known.type;
    return std::nullopt;
}

std::string serverTypeServiceName(int type)
{
    return serverType(type).baseName + std::string(releaseLabel);
}

int serverTypeDefaultPort(int type)
{
    return serverType(type).defaultPort;
}

bool isApplicationExecutable(const std::string& fileName)
{
    return applicationExecutables.contains(fileName);
}

bool isServerExecutable(const std::string& fileName)
{
    return serverExecutables.contains(fileName);
}

bool isWebServiceShortcut(const std::string& fileName)
{
    return webServiceShortcuts.contains(fileName);
}

std::string applicationIconName(const std::string& program)
{
    return applicationIcons()[program];
}

} // namespace Trailwick::ServiceCatalogue
