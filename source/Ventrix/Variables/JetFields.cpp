// An analytic jet as the start of a run, with its exact generation of turbulence beside the solver's.

#include "Ventrix/Attributes/Controls/Gravity.h"
#include "Ventrix/Attributes/Flow/Jet.h"
#include "Ventrix/Matrix/MultiLevel/MultiLevelSolutionMatrix.h"
#include "Ventrix/ModelContext.h"
#include "Ventrix/Turbulence/Turbulence.h"
#include "Ventrix/Variables/VariableCntrl.h"
#include "Ventrix/Variables/VariableFieldInitialiser.h"

namespace Ventrix {
namespace {

/// Sets `valueAt(cell, centre)` in all but the solid cells, when the model has the variable.
template <class ValueAt>
void fillField(ModelContext& model, std::string_view name, ValueAt valueAt)
{
    Variable* field = model.GetVariableCntrl().findVariable(name);
    if (!field)
        return;
    const ComputationalGrid& grid = *model.GetComputationalGridPtr();
    if (field->fieldSize() != grid.cellCount())
        field->resize(grid.cellCount());
    for (int cell = 0; cell < grid.cellCount(); ++cell)
        if (!grid.isSolidCell(cell))
            field->setValue(cell, valueAt(cell, grid.cellCentre(cell)));
}

void imposeVelocities(const Jet& jet, MultiLevelSolutionMatrix& matrix)
{
    const MultiLevelGrid& grid = matrix.GetMultiLevelGrid();
    const std::span<float> velocities = matrix.GetFaceVelocities();
    for (int face = 0; face < std::ssize(velocities); ++face)
        velocities[face] = static_cast<float>(jet.velocity(grid.faceDirection(face), grid.faceCentre(face)));
    matrix.UpdateCellVelocities();
    matrix.GetProject().GetVariableCntrl().updateCellVelocities();
    matrix.ComputeVelocityGradientFields();
}

/// 2 S_ij S_ij, 1/s².
double squaredStrainRate(const Jet& jet, const Point& point)
{
    double sum = 0;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            sum += 0.5 * std::pow(jet.velocityGradient(i, j, point) + jet.velocityGradient(j, i, point), 2);
    return sum;
}

void fillAnalyticFields(const Jet& jet, ModelContext& model)
{
    constexpr double turbulentPrandtl = 0.85;
    const Turbulence* turbulence = model.GetTurbulenceModel();
    const Variable* temperature = model.GetVariableCntrl().findVariable(VariableNames::temperature);
    const auto viscosity = [&](int cell) { return turbulence ? turbulence->turbulentViscosity.value(cell) : 0; };

    fillField(model, "ADTDY", [&](int, const Point& at) { return jet.scalarGradient(1, at); });
    fillField(model, "ADUDY", [&](int, const Point& at) { return jet.velocityGradient(0, 1, at); });
    fillField(model, "ASGen", [&](int cell, const Point& at) { return viscosity(cell) * squaredStrainRate(jet, at); });
    fillField(model, "ABGen", [&](int cell, const Point& at) {
        return temperature ? model.GetGravity().gy / turbulentPrandtl * jet.scalarGradient(1, at) * viscosity(cell) /
                                 (temperature->value(cell) + 273.15)
                           : 0;
    });
}

} // namespace

int VariableFieldInitialiser::applyJet(ModelContext& model) const
{
    auto* matrix = dynamic_cast<MultiLevelSolutionMatrix*>(model.GetSolutionMatrix());
    if (!matrix)
        return 0;
    const Jet jet({position[0], position[1], position[2]}, {direction[0], direction[1], direction[2]});
    // A model that solves no flow has no velocity components to update, nor a turbulence model that transports
    // anything: the jet gives it its temperature and distances alone, where updating them would fail.
    const bool solvesFlow = model.GetVariableCntrl().velocity[0] != nullptr;
    if (solvesFlow)
        imposeVelocities(jet, *matrix);
    fillField(model, "DIST", [&](int, const Point& at) { return jet.radialDistance(at); });
    fillField(model, VariableNames::temperature, [&](int, const Point& at) { return jet.scalar(at); });

    matrix->SetCellDensities();
    if (Turbulence* turbulence = model.GetTurbulenceModel();
        solvesFlow && turbulence && turbulence->hasTransportEquations()) {
        turbulence->updateTurbulentViscosity(true);
        matrix->AddTurbulenceGenerationTerms(*turbulence);
    }
    fillAnalyticFields(jet, model);
    return matrix->GetCellCount();
}

} // namespace Ventrix
