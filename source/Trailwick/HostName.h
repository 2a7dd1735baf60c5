#pragma once

#include <string>

/// A host as the suite names it: a computer name or an address.
namespace Trailwick::HostName {

/// This computer: "localhost", its own name, a loopback address or an address of one of its interfaces.
bool isLocalHost(const std::string& host);
/// The name that the topology files a host under: this computer's name for a local one, else the host as given.
std::string asComputerName(const std::string& host);
/// The host's first address, as text; empty when it has none that can be found.
std::string ipAddress(const std::string& host);
/// A host is one plain name or address: no "/", "\", "..", blank or control character, and not empty.
bool isPlainHost(const std::string& host);
/// Both upper-cased character by character, then compared.
bool sameTextIgnoringCase(const std::string& a, const std::string& b);

} // namespace Trailwick::HostName
