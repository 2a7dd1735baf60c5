#include "Support/Accounts.h"
#include "Support/Environment.h"
#include "Support/Ports.h"
#include "Support/TempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

using namespace Support;
using testing::HasSubstr;

// The key commands say where they looked and what to check: the host and port of a queue that does not answer, with
// the connection's reason, and the queue whose key was kept.
TEST(KeyCommands, NameTheQueueByHostAndPortAndSayWhatToCheckWhenItDoesNotAnswer)
{
    const TempDir dir;
    const std::string port = std::to_string(reservedPort());
    const std::string queue = programPath("QuorvaneSolverQueue");
    const std::string environment = "XDG_CONFIG_HOME=" + (dir / "config");

    const ProcessResult issued = run({"env", environment, queue, "issue-key", port});
    EXPECT_EQ(issued.exitCode, 1);
    EXPECT_EQ(issued.output, "QuorvaneSolverQueue: No queue answers at 127.0.0.1:" + port +
                                 ": Connection refused. Is QuorvaneSolverQueue running there, and at that port (its "
                                 "settings' Port, else 26692)?\n");

    writeFile(dir / "key", accountName(geteuid()) + ":c2VjcmV0IG9mIHRoZSBxdWV1ZQ==\n");
    const ProcessResult kept =
        run({"sh", "-c",
             "env " + environment + " '" + queue + "' keep-key 10.0.0.4:" + port + " < '" + (dir / "key") + "'"});
    EXPECT_EQ(kept.exitCode, 0) << kept.output;
    EXPECT_THAT(kept.output, HasSubstr("The key for 10.0.0.4:" + port + " is kept in " + (dir / "config")));
}

// A key is a secret of one account: keep-key keeps this account's own key alone, and only from a file that no other
// account may have changed, whose owner or group it names; else nothing is kept.
TEST(KeyCommands, KeepOnlyThisAccountsOwnKeyFromAFileThatNoOtherAccountMayChange)
{
    const TestAccount keeper("vxkeeper");
    const TestAccount other("vxkeyother", "vxkeygroup");
    if (!keeper.why.empty() || !other.why.empty())
        GTEST_SKIP() << "No second account here: " << keeper.why << other.why;
    const TempDir dir;
    std::filesystem::permissions(dir.path(), std::filesystem::perms(0711));
    struct Case {
        std::string name;
        const TestAccount* keyOf;
        const TestAccount* fileOwner;
        mode_t mode;
        std::string group;      ///< of the file, when not its owner's
        std::string accessList; ///< given to the file with setfacl, when any
        std::string refusal;    ///< empty where the key is kept
    };
    const std::vector<Case> cases{
        {"own", &keeper, &keeper, 0600, "", "", ""},
        {"read by its group", &keeper, &keeper, 0640, other.group, "", ""},
        {"another's key", &other, &keeper, 0600, "", "",
         "That key is of the account " + other.name + ", not of this account " + keeper.name +
             ": each account keeps the key that its queue issued to it (issue-key as " + keeper.name +
             " on the queue's computer); no key was kept"},
        {"another's file", &keeper, &other, 0644, "", "",
         "The key file belongs to the account " + other.name + ", who may change it"},
        {"every account's to change", &keeper, &keeper, 0666, "", "",
         "The key file may be changed by every account of this computer"},
        {"its group's to change", &keeper, &keeper, 0660, other.group, "",
         "The key file may be changed by the members of the group " + other.group},
        {"another's to change by its access list", &keeper, &keeper, 0600, "", "u:" + other.name + ":rw",
         "or the accounts of its access list"},
    };
    const std::string queue = programPath("QuorvaneSolverQueue");
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string home = dir / ("home" + std::to_string(number));
        const std::string key = dir / ("key" + std::to_string(number++));
        std::filesystem::create_directories(home);
        ASSERT_EQ(chown(home.c_str(), keeper.uid, keeper.gid), 0);
        writeFile(key, c.keyOf->name + ":c2VjcmV0IG9mIHRoZSBxdWV1ZQ==\n");
        ASSERT_EQ(chown(key.c_str(), c.fileOwner->uid, c.fileOwner->gid), 0);
        if (!c.group.empty()) {
            ASSERT_EQ(run({"chgrp", c.group, key}).exitCode, 0);
        }
        ASSERT_EQ(chmod(key.c_str(), c.mode), 0);
        if (!c.accessList.empty()) {
            const ProcessResult listed = run({"setfacl", "-m", c.accessList, key});
            if (listed.exitCode != 0) {
                std::printf("No access lists here: %s", listed.output.c_str());
                continue;
            }
        }
        const ProcessResult kept =
            run(keeper.as({"env", "HOME=" + home, "XDG_CONFIG_HOME=" + home + "/config", "sh", "-c",
                           "exec '" + queue + "' keep-key 10.0.0.4:26692 < '" + key + "'"}));
        const bool keptFile = std::filesystem::exists(home + "/config/Orvix/QueueKeys.ini");
        if (c.refusal.empty()) {
            EXPECT_EQ(kept.exitCode, 0) << kept.output;
            EXPECT_TRUE(keptFile);
        } else {
            EXPECT_EQ(kept.exitCode, 1) << kept.output;
            EXPECT_THAT(kept.output, HasSubstr(c.refusal));
            EXPECT_FALSE(keptFile);
        }
    }
}

} // namespace
