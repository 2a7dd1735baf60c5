#include "Support/Accounts.h"
#include "Support/Environment.h"
#include "Support/JsonScenario.h"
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

// Under a umask of 000 keep-key makes the configuration folders for this account alone, and the key file and the
// cipher keys 0600, as Python's os.stat reads them; it made the folders writable by every account. In such a folder,
// as it left it, another account that wrote the queue's settings with itself as the queue's account, and held the
// queue's port, was sent this account's requests: now the settings file is refused, naming it, and nothing is sent;
// cipher keys that another account put there are refused too, where every secret that they enciphered was its to read.
TEST(KeyCommands, TheSettingsFoldersAreTheAccountsAloneWhateverTheUmaskAndAnotherAccountsFileThereIsRefused)
{
    const TestAccount other("vxsquat");
    if (!other.why.empty())
        GTEST_SKIP() << "No second account here: " << other.why;
    const TempDir dir;
    std::filesystem::permissions(dir.path(), std::filesystem::perms(0711));
    const std::string queue = programPath("QuorvaneSolverQueue");
    const std::string config = dir / "home/config";
    const std::string environment =
        "XDG_CONFIG_HOME='" + config + "' KV_ORVIX_SUITE_KEY_FILE='" + (dir / "no-suite-keys") + "'";
    writeFile(dir / "key", accountName(geteuid()) + ":c2VjcmV0IG9mIHRoZSBxdWV1ZQ==\n");
    const auto keep = [&] {
        return run({"sh", "-c",
                    "umask 000; exec env " + environment + " '" + queue + "' keep-key 10.0.0.4:26692 < '" +
                        (dir / "key") + "'"});
    };
    const ProcessResult kept = keep();
    ASSERT_EQ(kept.exitCode, 0) << kept.output;
    const ProcessResult modes =
        run({"python3", "-c",
             "import os, sys\n"
             "print(' '.join(oct(os.stat(os.path.join(sys.argv[1], p)).st_mode & 0o7777) for p in sys.argv[2:]))",
             dir.path(), "home", "home/config", "home/config/Orvix", "home/config/Orvix/QueueKeys.ini",
             "home/config/Orvix/keys"});
    EXPECT_EQ(modes.output, "0o700 0o700 0o700 0o600 0o600\n") << "home, config, Orvix, the queues' keys, the keys";

    // The folders as keep-key left them before: every account's to change. Another account writes the queue's
    // settings there, naming itself, and listens on the queue's port.
    for (const char* folder : {"home", "home/config", "home/config/Orvix"})
        std::filesystem::permissions(dir / folder, std::filesystem::perms(0777));
    const int port = reservedPort();
    const std::string settings = config + "/Orvix/Services/QuorvaneSolverQueue.ini";
    ASSERT_EQ(run(other.as({"sh", "-c",
                            "mkdir -p '" + config + "/Orvix/Services' && printf 'Port=" + std::to_string(port) +
                                "\\nServiceAccount=" + other.name + "\\n' > '" + settings + "'"}))
                  .exitCode,
              0);
    Process listener(other.as(
        {"/usr/bin/python3", "-c",
         "import json, socket, sys\n"
         "s = socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)\n"
         "s.bind(('127.0.0.1', int(sys.argv[1]))); s.listen(8); s.settimeout(3); print('listening', flush=True)\n"
         "got = 0\n"
         "try:\n"
         "    while True:\n"
         "        c, _ = s.accept(); c.settimeout(2)\n"
         "        try:\n"
         "            while (d := c.recv(65536)):\n"
         "                got += len(d)\n"
         "        except OSError:\n"
         "            pass\n"
         "except OSError:\n"
         "    pass\n"
         "print(json.dumps({'received': got}))\n",
         std::to_string(port)}));
    ASSERT_TRUE(listener.waitForOutput("listening")) << listener.output();
    const ProcessResult issued =
        run({"sh", "-c", "exec env " + environment + " '" + queue + "' issue-key " + std::to_string(port)});
    EXPECT_EQ(issued.exitCode, 1) << issued.output;
    EXPECT_THAT(issued.output, HasSubstr("is held by the account " + other.name));
    EXPECT_THAT(issued.output, HasSubstr("The settings file " + settings + " is not read: the file " + settings +
                                         " belongs to the account " + other.name + ", who may change it"));
    ASSERT_EQ(listener.wait().exitCode, 0) << listener.output();
    EXPECT_EQ(lastJsonLine(listener.output())["received"].toInt(), 0) << "bytes sent to the other account's listener";

    // Cipher keys that the other account put in the folder, in place of this account's own.
    ASSERT_EQ(run(other.as({"sh", "-c",
                            "rm -f '" + config + "/Orvix/QueueKeys.ini' && mv '" + config + "/Orvix' '" + config +
                                "/Gone' ; mkdir -p '" + config + "/Orvix' && head -c 83 /dev/zero | tr '\\0' A > '" +
                                config + "/Orvix/keys'"}))
                  .exitCode,
              0);
    const ProcessResult planted = keep();
    EXPECT_EQ(planted.exitCode, 1) << planted.output;
    EXPECT_THAT(planted.output, HasSubstr("Cannot use the key file " + config + "/Orvix/keys: the file " + config +
                                          "/Orvix/keys belongs to the account " + other.name));
    EXPECT_FALSE(std::filesystem::exists(config + "/Orvix/QueueKeys.ini"));
}

} // namespace
