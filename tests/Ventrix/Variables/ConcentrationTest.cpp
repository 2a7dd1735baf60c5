#include "Ventrix/LinearSolvers/AMGLinearSolver.h"
#include "Ventrix/LinearSolvers/LinearSolver.h"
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

TEST(Concentration, TakesTheFirstSolverUnlessItsNameIsCrOrIluAndAlwaysItsOwnReduction)
{
    std::vector<std::unique_ptr<LinearSolver>> solvers;
    solvers.push_back(std::make_unique<AMGLinearSolver>());
    solvers.push_back(std::make_unique<ILU0_LinearSolver>());
    solvers.push_back(std::make_unique<CR_ILU0_LinearSolver>());
    const std::pair<const char*, const char*> cases[] = {
        {"AMG", "AMG_ILU0"}, {"ILU", "ILU0"}, {"CR", "CR_ILU0"}, {"cr", "AMG_ILU0"}, {"ILU ", "AMG_ILU0"}};
    for (const auto& [setting, chosen] : cases) {
        Concentration smoke("[Concentration] Smoke");
        smoke.linearSolverSetting = setting;
        smoke.linearSolverResidualReduction = 0.4f;
        smoke.selectLinearSolver(solvers);
        EXPECT_EQ(smoke.linearSolver->name(), chosen) << setting;
        EXPECT_EQ(smoke.linearSolverResidualReduction, 0.15f) << setting;
    }
}

} // namespace
} // namespace Ventrix
