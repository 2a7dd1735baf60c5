#include "ModelStore/RetiredClients.h"

#include "ModelStore/ModelStoreRoomRestClient.h"

namespace ModelServer {

RetiredClients::RetiredClients() = default;
RetiredClients::~RetiredClients() = default;

void RetiredClients::letGo(std::unique_ptr<ModelStoreRoomRestClient>& client)
{
    std::erase_if(kept_, [](const auto& kept) { return !kept->isWaiting(); });
    if (client && client->isWaiting())
        kept_.push_back(std::move(client));
    client.reset();
}

} // namespace ModelServer
