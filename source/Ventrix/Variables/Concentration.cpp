#include "Ventrix/Variables/Concentration.h"

#include "Foundation/Streams/Lines.h"
#include "Ventrix/Attributes/Materials/Material.h"
#include "Ventrix/ModelContext.h"
#include "Ventrix/Variables/Inflow.h"

#include <charconv>
#include <ostream>

namespace Ventrix {

namespace {

std::string_view withoutPrefix(std::string_view name)
{
    if (!name.starts_with(VariableNames::concentrationPrefix))
        return name;
    name.remove_prefix(VariableNames::concentrationPrefix.size());
    return name.substr(name.starts_with(' ') ? 1 : 0);
}

} // namespace

Concentration::Concentration(std::string_view speciesName) : Variable(withoutPrefix(speciesName))
{
    kind = EquationKind::Flow;
}

std::unique_ptr<Variable> Concentration::newInstance() const
{
    return std::make_unique<Concentration>();
}

void Concentration::linkFluidMaterial(const ModelContext& context)
{
    fluidMaterial_ = context.find<Material>(fluidId);
    if (!fluidMaterial_)
        fluidId = -1;
}

void Concentration::selectLinearSolver(SolverList solvers)
{
    linearSolverResidualReduction = 0.15f;
    linearSolver = usesMultigrid() ? firstSolver(solvers) : namedSolver(solvers, linearSolverSetting);
}

void Concentration::setFaceRegionBoundary(FaceRegion& region, BndrySource& source)
{
    Variable::setFaceRegionBoundary(region, source);
    reportSuppliedValue(region, source);
}

void Concentration::readSettings(std::istream& in)
{
    Variable::readSettings(in);
    fluidId = -1;
    const CustomStreams::StreamMark start(in);
    const std::string line = CustomStreams::readLine(in);
    if (constexpr std::string_view key = "    Fluid "; line.starts_with(key))
        std::from_chars(line.data() + key.size(), line.data() + line.size(), fluidId);
    else
        start.rewind();
}

// The gas is written as it was read, linked to a material or not, where the id of the linked material, or -1, was
// written: a variables file written before the materials are linked would otherwise lose its gas. Once linked,
// fluidId is the material's own id, so a linked gas is written the same either way.
void Concentration::writeSettings(std::ostream& out) const
{
    Variable::writeSettings(out);
    out << "    Fluid " << fluidId << '\n';
}

} // namespace Ventrix
