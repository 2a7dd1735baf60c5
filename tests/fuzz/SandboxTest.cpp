#include "Sandbox.h"

#include <gtest/gtest.h>

#include <climits>
#include <csignal>

namespace {

using namespace Fuzz;

TEST(Sandbox, TellsFaultsFromRefusals)
{
    const Sandbox box(Files{});
    const auto faultIn = [&](const std::function<bool()>& function) { return faultOf(box.call(function)); };

    EXPECT_EQ(faultIn([]() -> bool { throw std::runtime_error("Error reading the grid"); }), "");
    EXPECT_NE(faultIn([] { return std::raise(SIGSEGV) == 0; }), "");
    EXPECT_NE(faultIn([] { return std::vector<double>(1'000'000'000).empty(); }), "");
    EXPECT_EQ(faultIn([] { return std::raise(SIGXCPU) == 0; }), "hang");
}

#ifdef __SANITIZE_ADDRESS__
// Under the sanitizers a fault is no signal: the copy prints a report and exits with 1, as a refusal does.
TEST(Sandbox, TellsSanitizerReportsFromRefusals)
{
    const Sandbox box(Files{});
    const auto faultIn = [&](const std::function<bool()>& function) { return faultOf(box.call(function)); };

    volatile std::size_t past = 4;
    volatile int largest = INT_MAX;
    EXPECT_EQ(faultIn([&] { return std::vector<int>(4).data()[past] == 0; }), "Sanitizer");
    EXPECT_EQ(faultIn([&] {
                  const int beyond = largest + 1;
                  return beyond < 0;
              }),
              "Sanitizer");
}
#endif

} // namespace
