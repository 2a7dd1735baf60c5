#include "Ventrix/Store/Timings.h"

#include "Ventrix/Store/ProjectFileHeader.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace Ventrix;

TEST(Timings, KeepsEntriesInPlaceAndSkipsOtherLines)
{
    const auto file = [](const char* type, const std::string& lines) {
        std::ostringstream out;
        ProjectFileHeader{type, 1}.write(out);
        return out.str() + lines;
    };
    std::istringstream in(
        file("Timings", "\"Time:Solve\": 12.5\nnoise\n\"\": 1\n\": 2\n\"Time\": \"a\": b\n\"Time:Grid\": x\n"));
    Timings timings;
    timings.Read(in);
    EXPECT_EQ(timings.GetTiming("Solve"), 12.5);
    timings.AddTiming("Solve", 14);
    std::ostringstream out;
    timings.Write(out);
    EXPECT_EQ(out.str(), file("Timings", "\"Time:Solve\": 14\n\"Time:Grid\": 0\n\"Time\": \"a\": b\n"));

    std::istringstream other(file("Monitor", "\"Time:Solve\": 1\n"));
    timings.Read(other);
    EXPECT_EQ(timings.GetTiming("Solve"), 0);
}
