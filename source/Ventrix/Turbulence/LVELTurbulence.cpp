#include "Ventrix/Turbulence/LVELTurbulence.h"

#include "Ventrix/Attributes/Record.h"
#include "Ventrix/Grid/ComputationalGrid.h"
#include "Ventrix/Matrix/SolutionMatrix.h"
#include "Ventrix/ModelContext.h"
#include "Ventrix/Variables/VariableCntrl.h"

namespace Ventrix {
namespace {

void describeLaw(Record r, WallLawTable::Law& law)
{
    r.scanned("LWall Function Type=", "Error reading LVEL wall function type\n", law);
}

} // namespace

void LVELTurbulence::beforeWallFunctions(bool initial)
{
    if (initial)
        wallLaw.build();
}

std::span<float> LVELTurbulence::optionalField(std::string_view fieldName) const
{
    Variable* field = model().GetVariableCntrl().findVariable(fieldName);
    return field ? field->floatValues() : std::span<float>();
}

void LVELTurbulence::addTurbulentDiffusion()
{
    const VariableCntrl& solved = model().GetVariableCntrl();
    const std::span<const float> density = solved.density.values, speed = solved.velocityMagnitude.values,
                                 distance = model().GetWallDistances();
    if (density.empty() || speed.empty() || distance.empty())
        return;

    const Variable& variable = *matrix().currentVariable;
    const bool momentum = variable.isVelocityComponent(), heat = variable.isTemperature();
    const std::span<float> diffusion = matrix().cellWork, none;
    const std::span<float> shownReynolds = momentum ? optionalField("Re") : none,
                           shownYPlus = momentum ? optionalField("YPlus") : none,
                           shownViscosity = momentum ? optionalField("TurbVisc") : none,
                           shownConductivity = heat ? optionalField("TurbCond") : none;
    // For all but heat, the laminar coefficient stands for the viscosity.
    const std::span<const float> laminar = heat ? laminarViscosities() : diffusion;
    const std::span<const float> specificHeatRatios = heat ? matrix().specificHeatRatios() : none;
    const float share = 1 / diffusionDivisor(variable), referenceSpecificHeat = matrix().ReferenceSpecificHeat();

    const ComputationalGrid& grid = matrix().GetGrid();
    lastPoints_.resize(grid.cellCount());
    for (int cell = 0; cell < grid.cellCount(); ++cell) {
        if (!grid.isFlowCell(cell))
            continue;
        const float reynolds = density[cell] * speed[cell] * distance[cell] / laminar[cell];
        const int point = wallLaw.find(reynolds, lastPoints_[cell]);
        lastPoints_[cell] = static_cast<std::int16_t>(point);
        const float added = share * static_cast<float>(wallLaw.viscosityRatioAt(point)) * laminar[cell];
        diffusion[cell] += added;

        if (!shownReynolds.empty())
            shownReynolds[cell] = reynolds;
        if (!shownYPlus.empty())
            shownYPlus[cell] = static_cast<float>(wallLaw.yPlusAt(point));
        if (!shownViscosity.empty())
            shownViscosity[cell] = added;
        if (!shownConductivity.empty())
            shownConductivity[cell] = added * specificHeatRatios[cell] * referenceSpecificHeat;
    }
    weightHeatDiffusion();
}

void LVELTurbulence::readSettings(std::istream& in)
{
    Turbulence::readSettings(in);
    describeLaw(Record(in, Record::newestVersion), wallLaw.law);
}

void LVELTurbulence::writeSettings(std::ostream& out) const
{
    Turbulence::writeSettings(out);
    WallLawTable::Law law = wallLaw.law;
    describeLaw(Record(out), law);
}

} // namespace Ventrix
