#pragma once

#include <cstdint>
#include <string>

/// Facts about this machine. The variables KV_ORVIX_MACHINE_CORES, KV_ORVIX_MACHINE_PHYSCORES and
/// KV_ORVIX_MACHINE_SOCKETS override the three counts; each is read once.
namespace FileSystem::MachineInfo {

/// Logical processors.
unsigned numberOfProcessors();
/// Processor cores.
unsigned numberOfPhysicalProcessors();
/// NUMA nodes, which are what matters for placing ranks; 0 when the system does not tell.
unsigned numberOfSockets();

/// In bytes.
std::uint64_t getTotalPhysicalMemory();

std::string computername();
std::string username();

} // namespace FileSystem::MachineInfo
