#pragma once

#include "Foundation/Text/Version.h"

#include <string>
#include <vector>

namespace Utilities::ProcessHelpers {

/// Where an MPI product keeps its files, and the oldest version of its library that will do.
struct MPIInstallationInfo {
    std::string displayName;
    std::string libraryName;
    Version<4, int> minimumVersion;
    std::string launcherName = "mpiexec";
    std::vector<std::string> launcherDirectories{};
    std::vector<std::string> libraryDirectories{};
};

MPIInstallationInfo openMPIInstallationInfo();
MPIInstallationInfo microsoftMPIInstallationInfo();
MPIInstallationInfo intelMPIInstallationInfo();

// With KV_ORVIX_MPI_USE_DEFAULT these two give the bare names, and check nothing.

/// Empty when there is no such library.
std::string locateMPILibrary(const MPIInstallationInfo& product);
/// The bare name for an empty `libraryPath`. Throws when the library will not do, or there is no launcher of its
/// release in the product's folders and in PATH.
std::string locateMPILauncher(const std::string& libraryPath, const MPIInstallationInfo& product);

} // namespace Utilities::ProcessHelpers
