#include "Ventrix/Turbulence/ConstantViscosityTurbulence.h"

#include "Ventrix/Attributes/Materials/Material.h"
#include "Ventrix/Attributes/Record.h"
#include "Ventrix/Grid/ComputationalGrid.h"
#include "Ventrix/Matrix/SolutionMatrix.h"
#include "Ventrix/ModelContext.h"

namespace Ventrix {
namespace {

void describeValue(Record r, float& value)
{
    r.keyed("Value=", "constant viscosity value!", value);
}

} // namespace

void ConstantViscosityTurbulence::addTurbulentDiffusion()
{
    SolutionMatrix& matrix = *model().GetSolutionMatrix();
    const Variable& variable = *matrix.currentVariable;
    const std::span<float> diffusion = matrix.cellWork;

    const float divisor = variable.isVelocityComponent() ? 1.0f
                          : variable.isTemperature()     ? turbulentPrandtlNumber()
                                                         : turbulentSchmidtNumber();
    const float added = value / divisor;
    for (float& coefficient : diffusion)
        coefficient += added;
    if (!variable.isTemperature())
        return;

    const ComputationalGrid& grid = matrix.GetGrid();
    const std::vector<Material*>& materials = matrix.GetCellMaterials();
    const float referenceSpecificHeat = matrix.ReferenceSpecificHeat();
    variable.visitValues([&](auto temperature) {
        for (int cell = 0; cell < grid.cellCount(); ++cell)
            if (grid.isFlowCell(cell))
                diffusion[cell] *= materials[cell]->specificHeatAt(temperature[cell]) / referenceSpecificHeat;
    });
}

void ConstantViscosityTurbulence::readSettings(std::istream& in)
{
    Turbulence::readSettings(in);
    describeValue(Record(in, Record::newestVersion), value);
}

void ConstantViscosityTurbulence::writeSettings(std::ostream& out) const
{
    Turbulence::writeSettings(out);
    float written = value;
    describeValue(Record(out), written);
}

} // namespace Ventrix
