#pragma once

#include "Support/BoxGrid.h"
#include "Support/TestModel.h"
#include "Ventrix/LinearSolvers/ASolver.h"

#include <string>

namespace Support {

/// The linear solvers that a multi-level matrix's Init leaves to a scalar and to the temperature, both set to
/// multigrid, under the mixed-precision solver.
struct MultigridChoices {
    std::string scalar, temperature;
    bool systemHasMultigrid = false;
};

inline MultigridChoices multigridChoicesAfterInit(bool withTemperature)
{
    TestModel model(boxGrid({2, 2, 1}));
    model.projectSettings.useMixedPrecisionSolver = true;
    Ventrix::Variable& smoke = model.addVariable("Smoke");
    smoke.linearSolverSetting = "AMG";
    Ventrix::Variable* temperature = withTemperature ? &model.addVariable("Temperature") : nullptr;
    if (temperature)
        temperature->linearSolverSetting = "AMG";
    model.init();
    const Ventrix::ASolver* system = model.matrix.GetLinearSystem();
    return {smoke.linearSolverSetting, temperature ? temperature->linearSolverSetting : "",
            system && system->hasMultigridSolver()};
}

} // namespace Support
