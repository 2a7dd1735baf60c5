#pragma once

#include "Support/GeneratedModel.h"
#include "Support/NestrelRun.h"

#include <string>

// Sets a model's default stop against its floor, where nothing moves any more. After the test's own checks of a steady
// solve:
//
//     GeneratedModel duct(exampleText("heated-duct.xml"));
//     duct.solve();
//     verify("model/duct/rise", ...);
//     verifyAgainstFloor("heated-duct", duct);
//
// goes on from the stop with a stop ten thousand times tighter, until the solver finds that its residuals have stopped
// falling and its answer moving, or for as many iterations again as the stop took and 2000 more. It prints a line
// "SETTLE <name> stop=.. floor=.. flows=.. temperatures=.. balance=.. floor-balance=.." for the page of verified
// figures, and fails the test where a reported heat flow or temperature at the stop lies more than 1 % from the
// floor's, or where the reported results leave more than 0.1 % of the heat unaccounted.
namespace Verification {

void verifyAgainstFloor(const std::string& name, Support::GeneratedModel& model);
/// `options` of each run, as the model was solved with them.
void verifyAgainstFloor(const std::string& name, Support::NestrelRun& model,
                        const Support::NestrelRun::Options& options = {});

} // namespace Verification
