#pragma once

#include <memory>
#include <vector>

namespace ModelServer {

class ModelStoreRoomRestClient;

/// The clients that a window let go (a logout, another store chosen) while one of their calls still waited for the
/// store in an event loop of its own, where the click came: each stays until its call has returned into it.
class RetiredClients {
public:
    RetiredClients();
    ~RetiredClients();
    RetiredClients(const RetiredClients&) = delete;
    RetiredClients& operator=(const RetiredClients&) = delete;

    /// Ends `client`, or keeps it here while a call of it waits; those kept before whose calls have returned go now.
    void letGo(std::unique_ptr<ModelStoreRoomRestClient>& client);

private:
    std::vector<std::unique_ptr<ModelStoreRoomRestClient>> kept_;
};

} // namespace ModelServer
