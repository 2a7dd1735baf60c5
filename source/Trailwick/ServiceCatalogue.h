#pragma once

#include <optional>
#include <string>

/// The suite's programs and services by their fixed names, and the release that those names carry.
namespace Trailwick::ServiceCatalogue {

inline constexpr const char* releaseLabel = "2023.1 HF1";
inline constexpr const char* versionYear = "2023";
inline constexpr const char* versionRelease = "1";
inline constexpr const char* versionUpdate = "1";

/// Registered names ("... 2023.1 HF1") and settings names ("...2023.1 HF1") of the services with fixed names.
std::string schedulerServiceName();
std::string gatewayServiceName();
std::string libraryServiceName();
std::string serverSuiteSettingsName();

/// The solver server (1) and the queue service (17); every operation throws std::logic_error for another type, with
/// a message that names the type and the two known ones, so that a caller's mistake can be found from the log.
std::string serverTypeDisplayName(int type, bool bare = false);
std::optional<int> serverTypeFromDisplayName(const std::string& name);
std::string serverTypeServiceName(int type);
int serverTypeDefaultPort(int type);

/// Whole file names, compared byte for byte.
bool isApplicationExecutable(const std::string& fileName);
bool isServerExecutable(const std::string& fileName);
bool isWebServiceShortcut(const std::string& fileName);

/// The icon of a program; a name without one is entered with an empty icon name, which is returned.
std::string applicationIconName(const std::string& program);

} // namespace Trailwick::ServiceCatalogue
