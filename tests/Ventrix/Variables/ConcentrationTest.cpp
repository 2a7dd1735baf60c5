#include "Ventrix/Variables/Concentration.h"

#include <gtest/gtest.h>

#include <sstream>

namespace Ventrix {
namespace {

TEST(Concentration, ItsRecordKeepsTheGasAndMayLackIt)
{
    Concentration written("[Concentration] Carbon Dioxide");
    written.fluidId = 7;
    std::ostringstream out;
    written.writeSettings(out);
    const std::string record = out.str(), fluidLine = "    Fluid 7\n";
    ASSERT_TRUE(record.starts_with("  [Concentration] Carbon Dioxide\n") && record.ends_with(fluidLine));

    std::istringstream in(record.substr(0, record.size() - fluidLine.size()) + record);
    for (const int gas : {-1, 7}) {
        Concentration read;
        read.readSettings(in);
        EXPECT_EQ(read.name, "Carbon Dioxide");
        EXPECT_EQ(read.fluidId, gas);
    }
}

} // namespace
} // namespace Ventrix
