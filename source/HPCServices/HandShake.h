#pragma once

#include <optional>
#include <string>
#include <string_view>

// How a server gives a Nestrel that it has started its options, over a local socket that only their user may open:
//
//     Nestrel: the greeting
//     server:  its identity line, and then one argument a line, all as one message
//     Nestrel: the acknowledgement
//
// A message is `encodeServerText` of its text, and a line feed. The cipher's keys are those that the user's programs
// read (`CipherKeys`), so being able to write a message is what proves either side.

namespace HPCServices::HandShake {

enum class ServerKind { IntegratedSolver = 1, SolverServer = 10, QuorvaneSolverQueue = 20 };

inline constexpr std::string_view greeting = "Orvix:Nestrel asks for its job";
inline constexpr std::string_view acknowledgement = "Nestrel has its job";

/// "SolverServer"
std::string serverName(ServerKind kind);
/// The first line of that server's reply.
std::string identityLine(ServerKind kind);
std::optional<ServerKind> recogniseServer(std::string_view line);

/// Printable, and without line ends. The socket's name on Nestrel's command line has this form too.
std::string encodeServerText(std::string_view text);
/// Empty unless `wire` holds a whole message made with the same keys.
std::string decodeServerText(std::string_view wire);

} // namespace HPCServices::HandShake
