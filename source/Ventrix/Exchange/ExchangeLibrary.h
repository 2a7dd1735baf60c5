#pragma once

#include "Tarvollen/SolverManager.h"

namespace SolverExchange {

/// The values are stored in files.
enum class OperatingSystem { Windows = 1, Linux = 2 };
inline constexpr OperatingSystem thisOperatingSystem = OperatingSystem::Linux;

/// Empty for an unknown system.
std::string exchangeLibraryFileName(OperatingSystem system);

/// Loads the exchange library, unless the process has it. The manager is valid until it is unloaded.
OrvixSDK::ISolverManager& connectExchangeLibrary();
/// True once it is no longer loaded.
bool unloadExchangeLibrary();

} // namespace SolverExchange
