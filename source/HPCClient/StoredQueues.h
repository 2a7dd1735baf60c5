#pragma once

#include "HPCClient/QueueConnection.h"

#include <optional>
#include <vector>

/// The queues that the user has added (in Helmstead's settings), kept as "Solver Queue Connection" entities of the
/// suite preferences. Every program that names a queue by its text finds it here.
namespace HPCServices::StoredQueues {

/// In the order in which they were added; entries that do not read as a queue are skipped.
std::vector<ConnectionId> all();
/// The stored queue with that identity; nothing when the suite preferences do not hold it.
std::optional<ConnectionId> find(const ConnectionId& id);
/// The queues that a user is offered, those that Helmstead lists: the stored ones. A user who has never kept any
/// (there is no suite preference file) gets this computer's own queue, when its program lies beside this program or
/// its settings file exists: localhost, at the port that the file gives, else the default port.
std::vector<ConnectionId> offered();
/// The offered queue with that identity; "localhost", "127.0.0.1" and "::1" all name this computer.
std::optional<ConnectionId> findOffered(const ConnectionId& id);
/// Adds the queue unless it is there, and saves the suite preferences. Throws when they are not loaded.
void add(const ConnectionId& id);
/// Takes out every stored entry of the queue, and saves the suite preferences if it was there. Throws when they are
/// not loaded.
void remove(const ConnectionId& id);

} // namespace HPCServices::StoredQueues
