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
/// Adds the queue unless it is there, and saves the suite preferences. Throws when they are not loaded.
void add(const ConnectionId& id);
/// Takes out every stored entry of the queue, and saves the suite preferences if it was there. Throws when they are
/// not loaded.
void remove(const ConnectionId& id);

} // namespace HPCServices::StoredQueues
