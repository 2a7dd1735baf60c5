#pragma once

#include "Support/Environment.h"
#include "Support/Ports.h"
#include "Support/TempDir.h"

#include <filesystem>
#include <string>
#include <vector>

namespace TrailwickTesting {

/// Gives each of the suite's servers whose settings in the configuration folder place it at no port a port of its
/// own at which nothing listens. Trailwick looks for the servers of this computer at their ports: so it finds those
/// that the test starts, and not the suite's servers that a user of this computer runs at their default ports.
inline void placeServersAtPortsOfTheirOwn(const std::string& configFolder)
{
    for (const char* server :
         {"QuorvaneSolverQueue", "ModelStoreServer", "GatewayServer", "SchedulerServer", "LibraryService"}) {
        const std::string file = configFolder + "/Orvix/Services/" + server + ".ini";
        const std::string settings = std::filesystem::exists(file) ? Support::readFile(file) : std::string();
        if (settings.starts_with("Port=") || settings.find("\nPort=") != std::string::npos)
            continue;
        // Before any section: a key there is one of the settings' general ones.
        Support::writeFile(file, "Port=" + std::to_string(Support::reservedPort()) + "\n" + settings);
    }
}

/// The program as a user of the folder runs it: the folder is the home and holds the XDG folders, and no system data
/// folder holds an installation record.
/// `environment` holds further "NAME=value" settings of the user.
inline Support::ProcessResult runTrailwick(const Support::TempDir& dir, const std::vector<std::string>& arguments,
                                           const std::vector<std::string>& environment = {})
{
    std::vector<std::string> command{"/usr/bin/env",
                                     "HOME=" + dir.path(),
                                     "XDG_CONFIG_HOME=" + dir / "config",
                                     "XDG_DATA_HOME=" + dir / "data",
                                     "XDG_DATA_DIRS=" + dir / "none",
                                     "QT_QPA_PLATFORM=offscreen"};
    placeServersAtPortsOfTheirOwn(dir / "config");
    command.insert(command.end(), environment.begin(), environment.end());
    command.push_back(Support::programPath("Trailwick"));
    command.insert(command.end(), arguments.begin(), arguments.end());
    return Support::run(command);
}

} // namespace TrailwickTesting
