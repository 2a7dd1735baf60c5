#include "QueueService.h"
#include "Support/SecondNamespace.h"

namespace {

using namespace Support;
using testing::HasSubstr;

using Administrator = QueueService;

TEST_F(Administrator, ComesFromThePeersAddressNotFromTheHello)
{
    SecondNamespace other(work);
    if (!other.why.empty())
        GTEST_SKIP() << "Network namespaces are not allowed here, " << other.why;
    writeSettings("ListenAddresses=127.0.0.1, " + other.nearAddress + "\n");
    start();
    const ProcessResult local = python({"admin", "127.0.0.1"});
    ASSERT_EQ(local.exitCode, 0) << local.output;
    EXPECT_THAT(local.output, HasSubstr(R"({"admin": 1})"));

    const ProcessResult remote = other.runInside({"/usr/bin/python3", std::string(QUEUE_TEST_DIR) + "/scenarios.py",
                                                  std::to_string(port), "admin", other.nearAddress});
    if (!other.why.empty())
        GTEST_SKIP() << "Network namespaces are not allowed here, " << other.why;
    ASSERT_EQ(remote.exitCode, 0) << remote.output << service->output();
    EXPECT_THAT(remote.output, HasSubstr(R"({"admin": 0})"));
    EXPECT_THAT(service->output(), HasSubstr("from " + other.farAddress));
    EXPECT_EQ(stop(), 0);
}

} // namespace
