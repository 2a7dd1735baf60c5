#pragma once

#include <QString>

#include <functional>
#include <memory>

namespace EntityModel {
class ChangeManager;
class DataFactory;
class Entity;
} // namespace EntityModel
namespace ModelServer {
class ModelServerClient;
}
namespace Utilities {
class ToolLog;
}

namespace CommandProcessor {

/// Brings a room of the model store into step with the data-centre gateway: it imports the gateway's devices and
/// measurements into the room, or feeds the room's results back to the gateway. "Gateway Synchronise" fills its
/// options, runs it without a user interface and reports its log; the gateway's client provides it.
class GatewaySynchroniser {
public:
    /// "Import" 0, "Export" 1, anything else 2 (both).
    enum class Mode { Import = 0, Export = 1, Both = 2 };

    /// How the gateway reaches the model store that the room comes from.
    struct ServerType {
        bool first = true;
        QString host;
        int port = 0;
        bool second = true;
        bool ignoreSSLErrors = false;
    };

    /// What it works on and with: the gateway's definitions, the room's change manager, and the name of the room's
    /// model in the store, the name under which its users know it.
    struct Inputs {
        const EntityModel::DataFactory& gatewayDefinitions;
        EntityModel::ChangeManager& changes;
        QString storedName;
    };

    virtual ~GatewaySynchroniser() = default;

    virtual void setRootEntity(EntityModel::Entity* room) = 0;
    virtual void setModelStore(ModelServer::ModelServerClient* store) = 0;
    virtual void setMode(Mode mode) = 0;
    /// An entity of the synchroniser's own definitions, with its `Server` text.
    virtual EntityModel::Entity& getLoginOptions() = 0;
    virtual bool validateLoginOptions(const ServerType& server, QString& error) = 0;
    /// An entity of the synchroniser's own definitions: what to import and what to feed back.
    virtual EntityModel::Entity& getImportOptions() = 0;
    /// Fetches what the gateway holds for the room; false with the reason when it cannot.
    virtual bool waitForData(QString& error) = 0;
    /// Synchronises; what it did and what failed is in its log.
    virtual bool runSilently() = 0;
    virtual const Utilities::ToolLog& toolLog() const = 0;
};

using GatewaySynchroniserFactory =
    std::function<std::unique_ptr<GatewaySynchroniser>(const GatewaySynchroniser::Inputs& inputs)>;

/// The program that has a gateway client registers it here before the commands run.
void setGatewaySynchroniserFactory(GatewaySynchroniserFactory factory);
const GatewaySynchroniserFactory& gatewaySynchroniserFactory();

} // namespace CommandProcessor
