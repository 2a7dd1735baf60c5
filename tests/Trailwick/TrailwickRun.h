#pragma once

#include "Support/Environment.h"
#include "Support/TempDir.h"

#include <string>
#include <vector>

namespace TrailwickTesting {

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
    command.insert(command.end(), environment.begin(), environment.end());
    command.push_back(Support::programPath("Trailwick"));
    command.insert(command.end(), arguments.begin(), arguments.end());
    return Support::run(command);
}

} // namespace TrailwickTesting
