// The store serves the rooms of its computer to Rovarozez on another (Support/Hosts.h): the test and the store are on
// host A, Rovarozez on host B.

#include "StoreFixture.h"
#include "Support/Hosts.h"

namespace {

class StoreOfAnotherComputer : public StoreCommands {
protected:
    void SetUp() override
    {
        if (!hosts.why.empty())
            GTEST_SKIP() << hosts.why;
        hosts.enter(0);
        storeAddress = hosts.hosts[0].address;
        store.writeSettings("Address=0.0.0.0\n");
        StoreCommands::SetUp();
    }

    /// Before the hosts go, with all that runs on them.
    void TearDown() override { EXPECT_EQ(store.stop(), 0) << store.log(); }

    /// On host B, which reaches the store at host A's address.
    std::string runOnB(int code, const Texts& commands) const
    {
        writeCommands(commands);
        const Support::ProcessResult result = Support::Process(hosts.on(1, commandLine({"salle é/run.json"}))).wait();
        EXPECT_EQ(result.exitCode, code) << result.output;
        return result.output;
    }

    Support::Hosts hosts{{"hosta", "hostb"}};
};

TEST_F(StoreOfAnotherComputer, GivesARoomToRovarozezThereAndTakesItBackEdited)
{
    write("in.csv", "Name,Black Box Cabinet Power\nA1,9 kW\nB1,4 kW\n");
    const int before = revision();
    const std::string output =
        runOnB(0, {command("Download Room Model", storeOptions(", 'lockModel': true")),
                   command("Import Properties", "'csvFilename': 'in.csv', 'entityType': 'Cabinet'"),
                   command("Upload Room Model", storeOptions(", 'unlockModel': true, 'comment': 'From B'"))});
    EXPECT_THAT(output, HasSubstr("Lock and load the model."));
    EXPECT_EQ(revision(), before + 1);
    EXPECT_EQ(latestVersion().value("Comment").toString().toStdString(), "From B");
    const std::string stored = fetchLatest("latest");
    EXPECT_EQ(power(stored, "A1"), "9 kW");
    EXPECT_EQ(power(stored, "B1"), "4 kW");
    EXPECT_FALSE(locked());
}

} // namespace
