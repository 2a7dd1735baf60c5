#pragma once

#include "Support/GeneratedModel.h"
#include "Support/NestrelRun.h"

#include <map>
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
// "SETTLE <name> stop=.. floor=.. flows=.. temperatures=.. pressures=.. speeds=.. volume-flows=.. balance=..
// floor-balance=.." for the page of verified figures, and fails the test where a reported heat flow, temperature,
// pressure, speed or volume flow at the stop lies more than 1 % from the floor's, or where the reported results leave
// more than 0.1 % of the heat unaccounted. A pressure, a speed or a volume flow is compared with its own value at the
// floor, or where that is less than a hundredth of the greatest of its kind at the floor, with that hundredth: a
// pressure near the ambient one, or the air that barely moves in a corner, has no scale of its own.
namespace Verification {

/// What a solved model reports of itself.
struct Reported {
    int iterations = 0;
    bool converged = false;
    std::map<std::string, double> flows;        ///< W, by "object/result"
    std::map<std::string, double> temperatures; ///< °C
    /// Pa, m/s and m³/s: of the sensors, the openings, the fans, the grilles, the resistances and the monitors
    std::map<std::string, double> pressures, speeds, volumeFlows;
    /// W that the model's sources and the sun bring in, and the walls and windows through which heat enters
    double power = 0;
    double balance = 0; ///< W: the sources' and the sun's, and all that the walls, windows and openings bring in,
                        ///< less what is removed
    std::string terms;  ///< of the balance, by their objects
};

/// Every heat flow and temperature that the model's results report, and its balance.
Reported reportOf(const EntityModel::Entity& model, int iterations, bool converged);

void verifyAgainstFloor(const std::string& name, Support::GeneratedModel& model);
/// `options` of each run, as the model was solved with them.
void verifyAgainstFloor(const std::string& name, Support::NestrelRun& model,
                        const Support::NestrelRun::Options& options = {});

} // namespace Verification
