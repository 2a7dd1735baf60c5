// What is solved, and how.

#include "CFDGenerator/CaseAssembly.h"
#include "CFDGenerator/Translators/Families.h"
#include "Foundation/Maths/Psychrometry.h"
#include "Ventrix/Project/Project.h"
#include "Ventrix/Variables/Variable.h"
#include "Ventrix/Variables/VariableNames.h"

#include <cmath>

namespace CFDGenerator {

namespace {

using Ventrix::StepOutput;
using Ventrix::VariableNames::humidity;

constexpr double standardGravity = 9.81; // m/s²
/// In the curves of a transient solve's results.
constexpr int mostCurvePoints = 200;

void planPhysics(const Entity& control, Physics& physics)
{
    physics.flow = control.isYes(Solve_Flow_t);
    physics.heat = control.isYes(Solve_Temperature_t);
    require(physics.flow || physics.heat, "it solves neither the flow nor the temperature.");
    physics.ambientTemperature = control.number(Ambient_Temperature_t);
    physics.turbulenceModel = physics.flow ? control.choice(Turbulence_Model_t).getElementName() : "Laminar";
    if (control.isYes(Gravity_t) && physics.flow && physics.heat)
        physics.gravity = Vector{0, -standardGravity, 0};
    physics.fluid = {.density = control.number(Air_t / Density_t),
                     .viscosity = control.number(Air_t / Viscosity_t),
                     .specificHeat = control.number(Air_t / Specific_Heat_t),
                     .conductivity = control.number(Air_t / Conductivity_t),
                     .expansivity = 1 / (physics.ambientTemperature + Psychrometry::zeroCelsius)};
}

void planGrid(const Entity& control, GridPlan& grid)
{
    grid.largestCell = control.optionalNumber(Maximum_Cell_Size_t);
    grid.mergeDistance = control.optionalNumber(Minimum_Cell_Size_t);
    if (control[Refinement_Levels_t].isDefined())
        grid.levels = static_cast<int>(control.integer(Refinement_Levels_t));
}

void plan(const Part& part, CasePlan& plan)
{
    const Entity& control = part.getEntity();
    planPhysics(control, plan.physics);
    if (control.isYes(Solve_Humidity_t)) {
        require(plan.physics.flow && plan.physics.heat, "humidity needs both the flow and the temperature solved.");
        plan.solveFor(std::string(humidity));
    }

    const TypeRef scheme = control.choice(Convection_Scheme_t);
    plan.numerics.convectionScheme = scheme == Upwind_t ? "FOU" : scheme.getName();
    plan.numerics.terminationFactor =
        defaultTerminationFactor(plan.numerics.convectionScheme) * control.number(Termination_Factor_t);
    plan.numerics.iterations =
        static_cast<int>(control.integer(plan.isTransient() ? Iterations_per_Step_t : Number_of_Iterations_t));
    if (plan.isTransient())
        timeStepsOf(control);
    planGrid(control, plan.grid);
    // The structured grid cuts only hollow bodies, and follows their walls less closely.
    if (control.isYes("Grid.Hybrid Cells"))
        plan.needGridKind(Ventrix::GridKind::MultiLevel, control, "cuts hybrid cells");
}

void setTimeSteps(const Entity& control, CaseAssembly& assembly)
{
    const double step = control.number(Time_Step_t);
    const auto interval = control.optionalNumber(Save_Interval_t);
    assembly.setTransient(control.number(End_Time_t), step,
                          interval ? static_cast<int>(std::clamp(std::round(*interval / step), 1.0, mostTimeSteps))
                                   : 0);

    Ventrix::TransientCntrl& transient = assembly.project().GetTransientCntrl();
    const int last = transient.GetLastTimeStep(), stride = (last + mostCurvePoints - 1) / mostCurvePoints;
    for (int saved = stride; saved < last; saved += stride)
        transient.SetOutput(StepOutput::ObjectResults, saved, true);
}

void build(const Part& part, CaseAssembly& assembly)
{
    const Entity& control = part.getEntity();
    if (assembly.plan.isTransient())
        setTimeSteps(control, assembly);
    if (control.isYes(Solve_Humidity_t)) {
        const Physics& physics = assembly.plan.physics;
        const double ambient = Psychrometry::humidityFromRelative(100 * control.number(Ambient_Relative_Humidity_t),
                                                                  physics.ambientTemperature, physics.fluid.density);
        assembly.variable(humidity).initialValue = static_cast<float>(ambient);
        assembly.setInitialField(humidity, [=](const Point&) { return ambient; });
    }
}

} // namespace

Translators solutionControlTranslators()
{
    return {{.type = Solution_Control_t, .plan = plan, .build = build}};
}

} // namespace CFDGenerator
