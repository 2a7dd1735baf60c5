#pragma once

#include <string>

namespace SolverManager {

/// The two kinds of server that share this code; this program is always the queue service.
enum class ServerType { SolverServer = 1, QueueService = 17 };

// Each throws std::logic_error, naming the type, for another type.
std::string serverTypeDisplayName(ServerType type);
std::string serverTypeServiceName(ServerType type);
std::string serverTypeBaseServiceName(ServerType type);
std::string serverTypeServerName(ServerType type);
std::string serverTypeVersion(ServerType type);
int serverTypeDefaultPort(ServerType type);
std::string serverTypeNameVariable(ServerType type);
std::string serverTypeJobVariable(ServerType type);

/// "Standard"/"S" 1, "Text"/"T" 100, "Binary"/"B" 200, "BinaryHex"/"B16" 201, "BinaryBase64"/"B64" 202,
/// "CSVFiles"/"CSV" 10, exactly; anything else 202.
int progressFormatFromName(const std::string& name);

/// The environment switches, read once before `main`; a switch is on when present, whatever its value.
namespace Switches {
bool allUsersAdmin();
bool cleanupOnRestart();
/// The format named by KV_ORVIX_SOLVERSERVER_FILEFORMAT.
int progressFormat();
} // namespace Switches

/// The folder of this release's saved state: the year, two-digit release and update ("20230101").
inline constexpr const char* versionTag = "20230101";

} // namespace SolverManager
