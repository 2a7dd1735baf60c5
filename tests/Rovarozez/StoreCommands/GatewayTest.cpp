#include "StoreFixture.h"

#include <cstdlib>

namespace {

/// "Gateway Synchronise" run by a Rovarozez that has the tests' own gateway (it brings A1 to 7 kW), against the real
/// store; `GATEWAY_FAILURE`, passed on to it, makes one of the gateway's steps fail.
class GatewaySync : public StoreCommands {
protected:
    GatewaySync() { program = Support::programPath("RovarozezTestGateway"); }
    ~GatewaySync() override { ::unsetenv("GATEWAY_FAILURE"); }

    std::string synchronise(int code, const std::string& more, const std::string& failure = {})
    {
        ::setenv("GATEWAY_FAILURE", failure.c_str(), 1);
        return run(code, {command("Gateway Synchronise", storeOptions(more))});
    }
};

TEST_F(GatewaySync, MergesWaitingChangesThenStoresTheSynchronisedRoom)
{
    post(store, seed, modelId, {R"({"name": "Delete Cabinet", "cabinet": {"entityID": "b", "entityName": "B1"}})"});
    const int before = revision();
    const std::string output =
        synchronise(0, ", 'synchroniseMode': 'Import', 'scalePowers': '', 'importNewItems': false, "
                       "'feedbackCabinetPlacement': true");
    EXPECT_EQ(revision(), before + 2) << "the merge and the synchronisation each store a version";
    EXPECT_EQ(latestVersion().value("Comment").toString().toStdString(), "Synchronised with Orvix Gateway.");
    const std::string stored = fetchLatest("latest");
    EXPECT_EQ(power(stored, "A1"), "7 kW");
    EXPECT_EQ(printed({"xmllint", "--xpath", "count(//Cabinet[Identification/Name='B1'])", stored}), "0");
    EXPECT_FALSE(locked()) << "the end of the run gives the lock back";

    // What the gateway was given, from its log in the command's.
    EXPECT_THAT(output, HasSubstr("Merge pending changes."));
    EXPECT_THAT(output, HasSubstr("Server 127.0.0.1(" + std::to_string(store.port()) + ") 127.0.0.1 " +
                                  std::to_string(store.port()) + " ignoring"));
    for (const char* given : {"Import Temperatures=None", "Scale Powers=Measured", "Check for New Devices=No",
                              "Import Room Geometry=No", "Feedback Placement=Yes", "Mode 0"})
        EXPECT_THAT(output, HasSubstr(given));
    EXPECT_THAT(output, HasSubstr("Upload synchronised model."));
}

TEST_F(GatewaySync, AnExportStoresNothing)
{
    const int before = revision();
    EXPECT_THAT(synchronise(0, ", 'synchroniseMode': 'Export', 'uploadChangedModel': true"), HasSubstr("Mode 1"));
    EXPECT_EQ(revision(), before);
}

TEST_F(GatewaySync, AFailingGatewayStoresNothing)
{
    const int before = revision();
    const std::pair<std::string, std::string> cases[] = {
        {"login", "Error: The gateway refused the login."},
        {"data", "Error: The gateway has no data for the room."},
        {"run", "Error: The gateway's devices do not match the room."},
        {"throw", "Error: Failed to synchronise with Orvix Gateway. the gateway went away"},
    };
    for (const auto& [failure, text] : cases) {
        const std::string output = synchronise(1, {}, failure);
        EXPECT_THAT(output, HasSubstr(text)) << failure;
        EXPECT_THAT(output, Not(HasSubstr("Upload synchronised model."))) << failure;
        EXPECT_EQ(revision(), before) << failure;
        EXPECT_FALSE(locked()) << failure;
    }

    // A store that cannot say which changes wait is no room to synchronise.
    ASSERT_EQ(store.sqlite("DROP TABLE documents").exitCode, 0);
    const std::string output = synchronise(1, {});
    EXPECT_THAT(output, HasSubstr("Error: Failed to list the change requests. "));
    EXPECT_THAT(output, Not(HasSubstr("Perform synchronisation")));
    EXPECT_EQ(revision(), before);
}

TEST_F(GatewaySync, WithoutAGatewayClientNothingIsTouched)
{
    const std::string requests = store.log();
    const std::string output = synchronise(1, {}, "none");
    EXPECT_EQ(store.log(), requests) << "the store was not asked anything";
    EXPECT_THAT(output,
                HasSubstr("Gateway Synchronise needs a gateway synchroniser, which this program does not have."));
    EXPECT_FALSE(exists("Hall A"));
}

} // namespace
