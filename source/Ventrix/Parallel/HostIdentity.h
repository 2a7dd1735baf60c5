#pragma once

#include <optional>
#include <string>
#include <string_view>

/// What tells the computers of a run apart. Open MPI knows a computer by its host name alone: two computers of one name
/// pass for one, whose ranks then look for each other's shared memory and fail. `Ventrix -hostIdentity`, started under
/// `mpiexec` as a solve would be, prints each rank's identity without starting MPI, so that the runner can refuse such
/// a set of computers before the solve. `Ventrix -hostIdentity FILE` also prints what the rank reads in FILE, a file
/// that the runner has just written in the model's folder: a rank that reads something else does not see that folder.
namespace Ventrix::Mpi {

/// The solver's argument for the report, in place of an input file.
inline constexpr std::string_view hostIdentityArgument = "-hostIdentity";
/// Begins the one line that each rank prints.
inline constexpr std::string_view hostIdentityLabel = "Host Identity : ";

struct HostIdentity {
    int rank = -1;         ///< as the launcher numbers it; -1 when it does not say
    std::string name;      ///< the host name up to its first dot, as Open MPI takes it
    std::string computer;  ///< the kernel's boot and its network stack: the same for two ranks on one computer
    std::string addresses; ///< the IPv4 addresses but the loopback ones, joined by ", "
    std::string seen;      ///< the first line of the file that the runner named, empty when it cannot be read
};

/// Of this process, with what it reads in `file` (none when empty).
HostIdentity ownHostIdentity(const std::string& file = {});

/// The line that `hostIdentityLabel` begins, and back. Nothing for another line.
std::string toLine(const HostIdentity& identity);
std::optional<HostIdentity> parseHostIdentity(std::string_view line);

} // namespace Ventrix::Mpi
