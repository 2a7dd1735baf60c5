#pragma once

#include <QString>

namespace EntityModel {
class Entity;
}

namespace ModelServer {

class ModelStoreRoomRestClient;

/// Carries a room's changes between the model store and the gateway: a checked-in model's to the gateway, and the
/// gateway's into a model that was downloaded. A program that synchronises with the gateway registers one; without
/// it, check-ins and downloads leave the gateway alone.
class GatewaySynchroniser {
public:
    virtual ~GatewaySynchroniser() = default;
    virtual bool pushChanges(ModelStoreRoomRestClient& client, EntityModel::Entity& model, QString& error) = 0;
    virtual bool pullChanges(ModelStoreRoomRestClient& client, EntityModel::Entity& model, QString& error) = 0;

    /// Null while none is registered. Not owned; the program keeps it for as long as it is registered. GUI thread.
    static GatewaySynchroniser* registered();
    static void setRegistered(GatewaySynchroniser* synchroniser);
};

} // namespace ModelServer
