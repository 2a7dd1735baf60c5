#include "Ventrix/Turbulence/Turbulence.h"

#include "Foundation/Streams/Lines.h"
#include "Ventrix/Attributes/Materials/Material.h"
#include "Ventrix/Grid/ComputationalGrid.h"
#include "Ventrix/Matrix/SolutionMatrix.h"
#include "Ventrix/ModelContext.h"
#include "Ventrix/Parallel/MemoryTraffic.h"
#include "Ventrix/Variables/Temperature.h"
#include "Ventrix/Variables/VariableCntrl.h"

#include <algorithm>
#include <ostream>

namespace Ventrix {

Turbulence::Turbulence(std::string modelName)
    : VariableStore("Turbulence", {"turbfields"}), modelName_(std::move(modelName))
{
}

SolutionMatrix& Turbulence::matrix() const
{
    return *model().GetSolutionMatrix();
}

// ---- Diffusion

std::span<const float> Turbulence::laminarViscosities() const
{
    const Variable& viscosity = model().GetVariableCntrl().laminarViscosity;
    matrix().SetMaterialPropertyField(viscosity.name);
    return viscosity.values;
}

float Turbulence::diffusionDivisor(const Variable& variable) const
{
    if (variable.isVelocityComponent())
        return 1;
    return variable.isTemperature() ? turbulentPrandtlNumber() : turbulentSchmidtNumber();
}

void Turbulence::weightHeatDiffusion() const
{
    if (!matrix().currentVariable->isTemperature())
        return;
    // A ratio of one leaves the diffusion as it is; in air alone every ratio is one.
    if (matrix().allSpecificHeatRatiosOne())
        return;
    const ComputationalGrid& grid = matrix().GetGrid();
    // The ratios to the diffusion coefficients, read and written.
    MemoryTraffic::count(MemoryTraffic::Pass::assembly, static_cast<std::size_t>(grid.cellCount()), 3);
    float* const diffusion = matrix().cellWork.data();
    const float* const ratio = matrix().specificHeatRatios().data();
    grid.forEachFlowCellRun([=](int first, int end) {
#pragma omp simd
        for (int cell = first; cell < end; ++cell)
            diffusion[cell] *= ratio[cell];
    });
}

// ---- Stored fields

bool Turbulence::isStored(const Variable& field) const
{
    return std::ranges::count(variables, &field) > 0;
}

void Turbulence::setStored(Variable& field, bool on)
{
    if (!on)
        std::erase(variables, &field);
    else if (!isStored(field))
        variables.push_back(&field);
}

void Turbulence::rebuildStoredVariables(int cellCount)
{
    std::vector<Variable*> ordered{&localRe, &turbulentViscosity, &turbulenceGeneration, &yPlus};
    std::erase_if(ordered, [&](const Variable* field) { return !isStored(*field); });
    variables = std::move(ordered);
    for (Variable* field : variables)
        field->resize(cellCount);
}

void Turbulence::readAllFields(const ProjectStore& store, int step, const NameSet* names)
{
    if (!variables.empty())
        readFields(store, step, names, false);
}

void Turbulence::allocateFields()
{
    if (const int cellCount = model().GetComputationalGridPtr()->cellCount();
        storeLocalRe() && localRe.fieldSize() != cellCount)
        localRe.resize(cellCount);
}

void Turbulence::calculateLocalRe(std::span<const float> wallDistance)
{
    const ComputationalGrid& grid = *model().GetComputationalGridPtr();
    const std::size_t cellCount = grid.cellCount();
    localRe.resize(grid.cellCount());

    const VariableCntrl& solved = model().GetVariableCntrl();
    const std::span<const float> density = solved.density.values, speed = solved.velocityMagnitude.values;
    if (std::min({density.size(), speed.size(), wallDistance.size()}) < cellCount)
        return;

    const std::vector<Material*>& materials = model().GetSolutionMatrix()->GetCellMaterials();
    const auto fill = [&](auto temperature) {
        for (int cell = 0; cell < grid.cellCount(); ++cell) {
            if (!grid.isFlowCell(cell))
                continue;
            const Material& fluid = *materials[cell];
            const float viscosity = temperature.empty() ? fluid.viscosityValue() : fluid.viscosityAt(temperature[cell]);
            localRe.values[cell] = density[cell] * speed[cell] * wallDistance[cell] / viscosity;
        }
    };
    solved.temperature() ? solved.temperature()->visitValues(fill) : fill(std::span<const float>());
}

// ---- Settings

void Turbulence::readSettings(std::istream& in)
{
    if (CustomStreams::peekLine(in) != "  Store Local Re")
        return;
    CustomStreams::readLine(in);
    setStoreLocalRe(CustomStreams::readLine(in) == "    On");
}

void Turbulence::writeSettings(std::ostream& out) const
{
    out << "  Turbulence Model\n    " << modelName_ << "\n  Store Local Re\n    " << (storeLocalRe() ? "On" : "Off")
        << '\n';
}

} // namespace Ventrix
