#include "HPCServices/HandShake.h"
#include "HPCServices/Scrambling.h"
#include "NestrelLib/Launcher/ParentProcessListener.h"
#include "Support/Environment.h"
#include "Support/Process.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <future>

#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace HPCServices;
using namespace std::chrono_literals;

TEST(Scrambling, ATextComesBackOnlyWholeAndFresh)
{
    using namespace Scrambling;
    const Time sent{1'700'000'000s};
    for (const auto& [text, size] : {std::pair<std::string, std::size_t>{"a", 24}, {"abcd", 24}, {"caf\xc3\xa9", 32}}) {
        const std::string scrambled = scrambleText(text, sent);
        EXPECT_EQ(scrambled.size(), size);
        EXPECT_NE(scrambleText(text, sent + 1s).substr(16), scrambled.substr(16));
        for (const auto age : {-10s, 0s, 10s})
            EXPECT_EQ(unscrambleText(scrambled, 10s, sent + age), text);
        for (const auto age : {-11s, 11s})
            EXPECT_EQ(unscrambleText(scrambled, 10s, sent + age), std::nullopt);
        for (std::size_t length = 0; length < 16 + 2 * text.size(); ++length)
            EXPECT_EQ(unscrambleText(scrambled.substr(0, length), 10s, sent), std::nullopt);
    }
}

TEST(HandShake, AMessageDecodesOnlyWholeAndWithTheSameKeys)
{
    using namespace HandShake;
    const Support::TempDir dir;
    const Support::ScopedVariable keys("KV_ORVIX_KEY_FILE", dir / "keys");
    const std::string text = "-encrypted\nmot de passé\n" + std::string(200, 'x');
    const std::string wire = encodeServerText(text);

    EXPECT_EQ(wire.find('\n'), std::string::npos);
    EXPECT_EQ(decodeServerText(wire + '\n'), text);
    for (std::size_t length = 0; length < wire.size(); ++length) {
        const std::string part = decodeServerText(wire.substr(0, length));
        EXPECT_TRUE(part.empty() || part == text) << length;
    }

    const Support::ScopedVariable otherKeys("KV_ORVIX_KEY_FILE", dir / "other keys");
    EXPECT_EQ(decodeServerText(wire), "");
}

TEST(ParentProcessListener, EndsWhenTheParentIsGoneAndNotBefore)
{
    const Support::TempDir dir;
    const Support::ScopedVariable scale("KV_ORVIX_NESTREL_WAIT_SCALE", "0.01");

    const pid_t parent = fork();
    if (parent == 0) {
        if (fork() == 0) {
            NestrelNS::ParentProcessListener watch;
            watch.start();
            watch.stop();
            Support::writeFile(dir / ("with a parent " + std::to_string(watch.exitStatus())), "");
            watch.start();
            Support::waitUntil([&] { return watch.exitStatus() != 0; });
            Support::writeFile(dir / ("orphaned " + std::to_string(watch.exitStatus())), "");
            _exit(0);
        }
        _exit(Support::waitUntil([&] { return access((dir / "with a parent 0").c_str(), F_OK) == 0; }) ? 0 : 1);
    }
    int status = -1;
    waitpid(parent, &status, 0);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(Support::waitUntil([&] { return access((dir / "orphaned 205").c_str(), F_OK) == 0; }));
}

TEST(ParentProcessListener, AStopEndsTheWatchWithoutWaitingOutItsSleep)
{
    // A sleep of a quarter of an hour: a stop that waited for it would not be back within the minute.
    const Support::ScopedVariable scale("KV_ORVIX_NESTREL_WAIT_SCALE", "1000");
    NestrelNS::ParentProcessListener watch;
    watch.start();
    std::this_thread::sleep_for(50ms); // into its first sleep
    auto stopped = std::async(std::launch::async, [&] { watch.stop(); });
    ASSERT_EQ(stopped.wait_for(60s), std::future_status::ready);
    EXPECT_EQ(watch.exitStatus(), 0);
}

} // namespace
