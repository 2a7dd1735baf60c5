// The structured grid's passes over faces and its line kernels are built for AVX and for the base processor of x86-64,
// and the program loads the ones that its processor runs. A solve must give the same fields, bit for bit, on either.
// The test solves a room natively and on an emulated processor without AVX, and compares what the two exported.

#include "Foundation/Machine/LargePages.h"
#include "Support/BaseProcessor.h"
#include "Support/NestrelRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>

namespace {

using namespace Support;

/// The ventilated room of the examples at 0.3 m: lines of cells that are not a whole number of eight, on the
/// structured grid, which the room takes by default.
std::string coarseRoom()
{
    std::string text = exampleText("ventilated-room.xml");
    text = std::regex_replace(text, std::regex(R"(Maximum_Cell_Size="[^"]*")"), R"(Maximum_Cell_Size="0.3 m")");
    return std::regex_replace(text, std::regex(R"(Number_of_Iterations="[^"]*")"), R"(Number_of_Iterations="25")");
}

} // namespace

TEST(BaseProcessorSolve, TheStructuredGridGivesTheFieldsThatItGivesInAvx)
{
    if (const std::string why = Support::whyTheBaseProcessorCannotBeCompared(); !why.empty())
        GTEST_SKIP() << why;
    ASSERT_TRUE(std::filesystem::exists(Support::baseProcessorEmulator))
        << "The emulator (Debian's qemu-user) is missing.";

    NestrelRun native(coarseRoom()), base(coarseRoom());
    ASSERT_EQ(native.run({"-vtk"}), 0) << native.output;
    std::vector<std::string> emulated = base.command({"-vtk"});
    const auto program = std::find(emulated.begin(), emulated.end(), programPath("Nestrel"));
    ASSERT_NE(program, emulated.end());
    // With the allocator's tunables set already the program does not start itself again, which would leave the
    // emulator and run natively.
    const std::string tunables = "GLIBC_TUNABLES=" + tunablesForLargePages("").value();
    emulated.insert(program, {"env", tunables, "qemu-x86_64", "-cpu", "Westmere"});
    ASSERT_EQ(base.finish(Support::run(emulated)), 0) << base.output;

    // The emulated processor has no fused multiply-add, which the report of a run that has left the emulator names.
    EXPECT_NE(readFile(base.folder / "model/Baseline/model.convergence").find("FMA3 CONTRACTION Disabled"),
              std::string::npos) << "The emulated run did not stay on the emulated processor.";
    EXPECT_NE(native.output.find("The grid is structured"), std::string::npos) << native.output;
    EXPECT_EQ(native.iterations(), 25);
    EXPECT_EQ(base.iterations(), 25);
    const std::string exported = readFile(native.vtkFile);
    EXPECT_GT(exported.size(), 10000u);
    EXPECT_TRUE(readFile(base.vtkFile) == exported) << "The base versions export other fields than the AVX ones.";
    // The export rounds to six digits, which can hide a difference in the last bits; the store holds the fields as
    // the solver has them.
    const std::string stored = readFile(native.folder / "model/Baseline/model.fields");
    EXPECT_GT(stored.size(), 10000u);
    EXPECT_TRUE(readFile(base.folder / "model/Baseline/model.fields") == stored)
        << "The base versions store other fields than the AVX ones.";
}
