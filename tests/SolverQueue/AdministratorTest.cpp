#include "QueueService.h"
#include "Support/SecondNamespace.h"

namespace {

using namespace Support;
using testing::HasSubstr;

using Administrator = QueueService;

/// The queue's own account (root here) and the members of the group that the settings name administer; another
/// account of this computer does not, nor does a peer from another computer that proved no account.
TEST_F(Administrator, IsTheQueuesOwnAccountOrAMemberOfItsGroupNotWhatTheHelloClaims)
{
    const TestAccount member{"vxqadmin", "vxqadmins"};
    const TestAccount other{"vxqother"};
    if (!member.why.empty() || !other.why.empty())
        GTEST_SKIP() << "No second account here: " << member.why << other.why;
    SecondNamespace far(work);
    if (!far.why.empty())
        GTEST_SKIP() << "Network namespaces are not allowed here, " << far.why;
    writeSettings("AdministratorGroup=" + member.group + "\nListenAddresses=127.0.0.1, " + far.nearAddress + "\n");
    start();
    const auto admin = [&](const TestAccount* account, const std::string& host) {
        std::vector<std::string> command{"/usr/bin/python3", std::string(QUEUE_TEST_DIR) + "/scenarios.py",
                                         std::to_string(port), "admin", host};
        const ProcessResult result = run(account ? account->as(command) : command);
        EXPECT_EQ(result.exitCode, 0) << result.output << service->output();
        return result.output;
    };
    EXPECT_THAT(admin(nullptr, "127.0.0.1"), HasSubstr(R"({"admin": 1})"));
    EXPECT_THAT(admin(&member, "127.0.0.1"), HasSubstr(R"({"admin": 1})"));
    EXPECT_THAT(admin(&other, "127.0.0.1"), HasSubstr(R"({"admin": 0})"));

    const ProcessResult remote = far.runInside({"/usr/bin/python3", std::string(QUEUE_TEST_DIR) + "/scenarios.py",
                                                std::to_string(port), "admin", far.nearAddress});
    if (!far.why.empty())
        GTEST_SKIP() << "Network namespaces are not allowed here, " << far.why;
    ASSERT_EQ(remote.exitCode, 0) << remote.output << service->output();
    EXPECT_THAT(remote.output, HasSubstr(R"({"admin": 0})"));
    EXPECT_THAT(service->output(), HasSubstr("Connected: " + member.name + "@"));
    EXPECT_THAT(service->output(), HasSubstr("Connected: Administrator@"));
    EXPECT_THAT(service->output(), HasSubstr("from " + far.farAddress));
    EXPECT_EQ(stop(), 0);
}

/// With KV_ORVIXSOLVER_ALL_USERS_ADMIN present, whatever its value, every account that the queue knows administers it;
/// a peer whose account is unknown still does not.
TEST_F(Administrator, EveryKnownAccountIsOneWhenTheSwitchIsPresentEvenAsZero)
{
    const TestAccount other{"vxqother"};
    if (!other.why.empty())
        GTEST_SKIP() << "No second account here: " << other.why;
    start({}, {"KV_ORVIXSOLVER_ALL_USERS_ADMIN=0"});
    const std::vector<std::string> command{"/usr/bin/python3", std::string(QUEUE_TEST_DIR) + "/scenarios.py",
                                           std::to_string(port), "admin", "127.0.0.1"};
    const ProcessResult result = run(other.as(command));
    EXPECT_EQ(result.exitCode, 0) << result.output << service->output();
    EXPECT_THAT(result.output, HasSubstr(R"({"admin": 1})"));
    EXPECT_EQ(stop(), 0);
}

} // namespace
