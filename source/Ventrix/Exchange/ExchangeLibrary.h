#pragma once

#include "Tarvollen/SolverManager.h"

#include <functional>

namespace SolverExchange {

/// The values are stored in files.
enum class OperatingSystem { Windows = 1, Linux = 2 };
inline constexpr OperatingSystem thisOperatingSystem = OperatingSystem::Linux;

/// Loading or freeing a library: up to 10 attempts, 200 ms apart, until one succeeds. A library that is being copied
/// in, or that another program holds, may do on a later attempt.
bool persistently(const std::function<bool()>& attempt);

/// Empty for an unknown system.
std::string exchangeLibraryFileName(OperatingSystem system);

/// Loads the exchange library, unless the process has it. The manager is valid until it is unloaded.
OrvixSDK::ISolverManager& connectExchangeLibrary();
/// True once it is no longer loaded.
bool unloadExchangeLibrary();

} // namespace SolverExchange
