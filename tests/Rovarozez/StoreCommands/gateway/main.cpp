// Rovarozez with a gateway of the tests' own: it brings 7 kW to cabinet A1 and logs what it was given.
// GATEWAY_FAILURE makes one of its steps fail: "login", "data", "run" or "throw"; "none" registers no gateway.

#include "EntityModel/DataDefinitions.h"
#include "EntityModel/DataFactory.h"
#include "EntityModel/Entity.h"
#include "Foundation/Qt/ToolLog.h"
#include "Rovarozez/Commands/GatewaySynchroniser.h"
#include "Rovarozez/RunRovarozez.h"

#include <QString>

#include <cstdlib>
#include <stdexcept>

namespace {

using CommandProcessor::GatewaySynchroniser;
using EntityModel::AttributePath;

class TestGateway : public GatewaySynchroniser {
public:
    TestGateway()
        : definitions_(EntityModel::dataDefinitionFilePath("Gateway/config/GatewaySynchroniserDataDefinition")),
          login_(definitions_.createNewEntity(EntityModel::TypeRef("Gateway Login Options"))),
          import_(definitions_.createNewEntity(EntityModel::TypeRef("Gateway Import Options")))
    {
        // The synchroniser's own value, which an empty "scalePowers" leaves.
        import_->setValue(AttributePath("Scale Powers"), "Measured");
    }

    void setRootEntity(EntityModel::Entity* room) override { room_ = room; }
    void setModelStore(ModelServer::ModelServerClient* store) override { hasStore_ = store != nullptr; }
    void setMode(Mode mode) override { mode_ = mode; }
    EntityModel::Entity& getLoginOptions() override { return *login_; }
    EntityModel::Entity& getImportOptions() override { return *import_; }

    bool validateLoginOptions(const ServerType& server, QString& error) override
    {
        log_.addMessage("Server " + QString::fromStdString(login_->text("Server")) + " " + server.host + " " +
                            QString::number(server.port) + (server.ignoreSSLErrors ? " ignoring" : " checking"),
                        "Gateway", "Login");
        if (failure() == "login") {
            error = "The gateway refused the login.";
            return false;
        }
        return hasStore_;
    }

    bool waitForData(QString& error) override
    {
        if (failure() == "data") {
            error = "The gateway has no data for the room.";
            return false;
        }
        return true;
    }

    bool runSilently() override
    {
        if (failure() == "throw")
            throw std::runtime_error("the gateway went away");
        for (const char* name : {"Import Temperatures", "Scale Powers", "Check for New Devices", "Import Room Geometry",
                                 "Export Options.Cabinet Options.Feedback Placement"})
            log_.addMessage(QString(name) + "=" + QString::fromStdString(import_->text(AttributePath(name))), "Gateway",
                            "Options");
        log_.addMessage("Mode " + QString::number(static_cast<int>(mode_)), "Gateway", "Options");
        if (failure() == "run") {
            log_.addError("The gateway's devices do not match the room.", "Gateway", "Devices");
            return false;
        }
        if (mode_ != Mode::Export)
            for (EntityModel::Entity* entity : room_->getSubtree())
                if (entity->getName() == "A1")
                    entity->setValue(AttributePath("Power.Black Box Cabinet Power"), "7 kW");
        return true;
    }

    const Utilities::ToolLog& toolLog() const override { return log_; }

private:
    static std::string failure()
    {
        const char* value = std::getenv("GATEWAY_FAILURE");
        return value ? value : "";
    }

    EntityModel::DataFactory definitions_;
    EntityModel::EntityPtr login_;
    EntityModel::EntityPtr import_;
    EntityModel::Entity* room_ = nullptr;
    bool hasStore_ = false;
    Mode mode_ = Mode::Both;
    Utilities::ToolLog log_;
};

} // namespace

int main(int argc, char** argv)
{
    const char* failure = std::getenv("GATEWAY_FAILURE");
    if (!failure || std::string(failure) != "none")
        CommandProcessor::setGatewaySynchroniserFactory(
            [](const GatewaySynchroniser::Inputs&) { return std::make_unique<TestGateway>(); });
    return CommandProcessor::runRovarozez(argc, argv);
}
