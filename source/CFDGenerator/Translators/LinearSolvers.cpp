// The choice of the linear solvers, and of a potential flow to start from.

#include "CFDGenerator/CaseAssembly.h"
#include "CFDGenerator/Translators/Families.h"
#include "Ventrix/LinearSolvers/LinearSolverNames.h"
#include "Ventrix/Project/FeatureSettings.h"
#include "Ventrix/Project/Project.h"
#include "Ventrix/Regions/SolutionRegionCntrl.h"
#include "Ventrix/Variables/Variable.h"

namespace CFDGenerator {

namespace {

/// The solver's name for a choice; nothing for "Automatic".
std::optional<std::string> solverOf(const Entity& control, const char* setting)
{
    namespace Names = Ventrix::LinearSolverNames;
    constexpr std::pair<const char*, const char*> names[] = {{"Multigrid", Names::multigrid},
                                                             {"Conjugate Residual", Names::conjugateResidual},
                                                             {"ILU", Names::ilu},
                                                             {"Cholesky", Names::cholesky},
                                                             {"LU", Names::sparseLu},
                                                             {"GPU", Names::gpuMultigrid}};
    for (const auto& [choice, name] : names)
        if (control.choice(setting) == TypeRef(choice))
            return name;
    return std::nullopt;
}

void plan(const Part& part, CasePlan& plan)
{
    const Entity& control = part.getEntity();
    const bool choosesSolvers = solverOf(control, "Pressure Solver") || solverOf(control, "Temperature Solver") ||
                                solverOf(control, "Electric Potential Solver") || control.isYes("Use Region Solvers");
    if (choosesSolvers)
        plan.needGridKind(Ventrix::GridKind::MultiLevel, control, "chooses linear solvers");
    require(plan.numerics.gridKind == Ventrix::GridKind::MultiLevel || !choosesSolvers,
            "a choice of linear solvers needs the Multi Level grid.");
}

void build(const Part& part, CaseAssembly& assembly)
{
    const Entity& control = part.getEntity();
    Ventrix::Project& project = assembly.project();
    for (const auto& [variable, setting] :
         {std::pair{"Pressure", "Pressure Solver"}, {"Temperature", "Temperature Solver"}})
        if (const auto solver = solverOf(control, setting); solver && project.findVariable(variable))
            assembly.variable(variable).linearSolverSetting = *solver;

    Ventrix::SolutionRegionCntrl& spaces = project.GetSolutionRegionCntrl();
    spaces.correctFlowOnlyRegionBoundaries = spaces.useRegionSolvers = control.isYes("Use Region Solvers");

    if (const auto solver = solverOf(control, "Electric Potential Solver")) {
        Ventrix::JouleHeatingSettings& jouleHeating = project.features().jouleHeating;
        jouleHeating.linearSolverName = *solver;
        jouleHeating.useRegionSolvers = true;
    }

    Ventrix::PotentialFlowSettings& potentialFlow = project.features().potentialFlow;
    potentialFlow.enabled = control.isYes("Start From Potential Flow") && assembly.plan.physics.flow;
    potentialFlow.useRegionSolvers = potentialFlow.doublePrecision = true;
    potentialFlow.linearSolverName = Ventrix::LinearSolverNames::multigrid;
}

} // namespace

Translators linearSolverTranslators()
{
    return {{.type = Solution_Control_t, .plan = plan, .build = build}};
}

} // namespace CFDGenerator
