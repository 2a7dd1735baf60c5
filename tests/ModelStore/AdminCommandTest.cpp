#include "ModelStore/StoreServerRun.h"

#include <gmock/gmock.h>

#include <filesystem>

using testing::HasSubstr;

// A command line that cannot run is refused with its reason, before the data folder is made.
TEST(AdminCommands, AnIncompleteCommandIsRefusedAndMakesNoStore)
{
    const std::pair<std::string, std::string> cases[] = {
        {"add-user ann", "add-user needs --roles, the user's role numbers"},
        {"add-user ann --roles", "add-user needs --roles"},
        {"add-user ann --roles 3,x", "A role is a number: x"},
        {"add-user --roles 3", "add-user needs the user's name"},
        {"set-permissions", "set-permissions needs the model's id"},
        {"remove-everything", "Unknown command \"remove-everything\""},
    };
    for (const auto& [command, expected] : cases) {
        SCOPED_TRACE(command);
        ModelStoreTesting::StoreServerRun store;
        EXPECT_EQ(store.admin(command, "a long enough secret\n"), 2);
        EXPECT_THAT(Support::readFile(store.dir() / "admin.log"), HasSubstr(expected));
        EXPECT_FALSE(std::filesystem::exists(store.dataFolder()));
    }
    // What a command did is said.
    ModelStoreTesting::StoreServerRun store;
    EXPECT_EQ(store.addUser("ann", "a long enough secret", "3,6"), 0);
    EXPECT_EQ(store.sqlite("SELECT roles FROM users WHERE name = 'ann'").output, "3,6\n");
    EXPECT_EQ(Support::readFile(store.dir() / "admin.log"), "Added the user ann, with the roles 3,6\n");
    EXPECT_EQ(store.addUser("ann", "another long secret", "3"), 0);
    EXPECT_EQ(Support::readFile(store.dir() / "admin.log"), "Updated the user ann, with the roles 3\n");
    EXPECT_EQ(store.admin("set-options", "{}"), 0);
    EXPECT_EQ(Support::readFile(store.dir() / "admin.log"), "Set the store's options\n");
}

// A server started with no certificate (as its unit starts it before the settings name one) says where to name it, and
// one that cannot read its files names the file and why.
TEST(AdminCommands, AServerWithoutItsCertificateSaysWhereItIsSet)
{
    ModelStoreTesting::StoreServerRun store;
    const Support::ProcessResult bare = Support::run({Support::programPath("ModelStoreServer")});
    EXPECT_EQ(bare.exitCode, 1);
    EXPECT_EQ(bare.output, "No certificate and key to serve HTTPS with: give --cert and --key, or Certificate and Key "
                           "in " + (store.dir() / "config/Orvix/Services/ModelStoreServer.ini") + "\n");
    EXPECT_FALSE(std::filesystem::exists(store.dir() / "data/Orvix/ModelStore"));

    const std::string missing = store.dir() / "no-such.pem";
    store.writeSettings("[General]\nCertificate=" + missing + "\nKey=" + store.key() + "\nPort=0\n");
    const Support::ProcessResult unread = Support::run({Support::programPath("ModelStoreServer")});
    EXPECT_EQ(unread.exitCode, 1);
    EXPECT_THAT(unread.output, HasSubstr("Cannot read the certificate " + missing + ": No such file or directory"));
}
