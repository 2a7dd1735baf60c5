#pragma once

#include <string>

namespace Support {

enum class PortKind { Tcp, Udp };

/// A loopback port for a server that a test starts: free on 127.0.0.1 (and, for TCP, on ::1) when asked, and given to
/// no other test program of the suite while this one runs, whatever user runs it. It is taken outside the range the
/// system hands out to outgoing connections, so no client's socket can take it before the server binds it, and a lock
/// file of the machine's /tmp, held until the program ends, keeps the tests that run at the same time apart.
int reservedPort(PortKind kind = PortKind::Tcp);

/// The file whose lock holds `port` for the program that reserved it.
std::string portLockFile(int port);

} // namespace Support
