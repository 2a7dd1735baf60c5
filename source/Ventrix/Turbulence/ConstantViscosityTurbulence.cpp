#include "Ventrix/Turbulence/ConstantViscosityTurbulence.h"

#include "Ventrix/Attributes/Record.h"
#include "Ventrix/Matrix/SolutionMatrix.h"

namespace Ventrix {
namespace {

void describeValue(Record r, float& value)
{
    r.keyed("Value=", "constant viscosity value!", value);
}

} // namespace

void ConstantViscosityTurbulence::addTurbulentDiffusion()
{
    const float added = value / diffusionDivisor(*matrix().currentVariable);
    for (float& coefficient : matrix().cellWork)
        coefficient += added;
    weightHeatDiffusion();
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
