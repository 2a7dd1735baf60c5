#include "Support/Environment.h"
#include "Support/Ports.h"
#include "Support/TempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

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

    writeFile(dir / "key", "ann:c2VjcmV0IG9mIHRoZSBxdWV1ZQ==\n");
    const ProcessResult kept =
        run({"sh", "-c", "env " + environment + " '" + queue + "' keep-key 10.0.0.4:" + port + " < '" + (dir / "key") + "'"});
    EXPECT_EQ(kept.exitCode, 0) << kept.output;
    EXPECT_THAT(kept.output, HasSubstr("The key for 10.0.0.4:" + port + " is kept in " + (dir / "config")));
}

} // namespace
