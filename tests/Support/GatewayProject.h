#pragma once

#include "Support/Ports.h"
#include "Support/TempDir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace Support {

/// A gateway server that a test starts takes its web-service interface on a port of the test's own, not on the one
/// (20852) of a gateway that a user of this computer runs, which would find it taken: the project that the server
/// starts with, in the data folder given (its XDG_DATA_HOME), names the port. Returns it; 0 where the test has written
/// a project there already, whose port stands. What it makes belongs to the data folder's owner, whom the server may
/// run as.
inline int giveGatewayAWebServicesPortOfItsOwn(const std::filesystem::path& dataHome)
{
    const std::filesystem::path project = dataHome / "Orvix/GatewayServer/GatewayProject.xml";
    if (std::filesystem::exists(project))
        return 0;
    const int port = reservedPort();
    std::vector<std::filesystem::path> made;
    for (const std::filesystem::path& folder : {dataHome / "Orvix", project.parent_path()})
        if (!std::filesystem::exists(folder))
            made.push_back(folder);
    writeFile(project.string(), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                "<Gateway_Project id=\"Gateway_Project-1\" version=\"17.11\" application=\"Gateway\">\n"
                                "  <Name>Gateway</Name>\n"
                                "  <Web_Services_Options id=\"Web_Services_Options-1\">\n"
                                "    <Web_Services_Port_Number>" +
                                    std::to_string(port) +
                                    "</Web_Services_Port_Number>\n"
                                    "  </Web_Services_Options>\n"
                                    "</Gateway_Project>\n");
    // As private as the server keeps its own, and of the data folder's owner.
    std::filesystem::permissions(project, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    made.push_back(project);
    for (const std::filesystem::path& each : made) {
        if (each != project)
            std::filesystem::permissions(each, std::filesystem::perms::owner_all);
        if (struct stat owner{};
            stat(dataHome.c_str(), &owner) == 0 && chown(each.c_str(), owner.st_uid, owner.st_gid) != 0)
            throw std::runtime_error("Cannot give " + each.string() + " to the data folder's owner");
    }
    return port;
}

} // namespace Support
