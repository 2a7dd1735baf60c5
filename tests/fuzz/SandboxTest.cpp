#include "Sandbox.h"

#include <gtest/gtest.h>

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

} // namespace
