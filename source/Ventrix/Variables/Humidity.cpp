#include "Ventrix/Variables/Humidity.h"

#include "Foundation/Maths/Psychrometry.h"
#include "Ventrix/Variables/Inflow.h"
#include "Ventrix/Variables/MoistureFilter.h"
#include "Ventrix/Variables/SprayedCells.h"
#include "Ventrix/Variables/WettedSurface.h"

namespace Ventrix {

namespace {

constexpr std::string_view moistureContentName = "Moisture Content";

double relativeHumidityOf(double moisture, double temperature, double density)
{
    return Psychrometry::relativeHumidity(moisture, temperature, Psychrometry::airPressure(temperature, density));
}

// Water that joins or leaves the air also changes the mass that it is a share of: hence the factors (1 - q).

void addEvaporation(SolutionMatrix& matrix, const Region& region)
{
    const WettedSurface wet(region, matrix);
    matrix.VisitEquation([&](const auto& equation) {
        for (const auto& [cell, evaporation, conductance] : wet.sites)
            equation.addSources(cell, conductance * wet.supplyShare,
                                (1 - equation.x[cell]) * evaporation * wet.supplyShare);
    });
}

} // namespace

std::unique_ptr<Variable> Humidity::newInstance() const
{
    return std::make_unique<Humidity>();
}

std::string Humidity::getName() const
{
    return std::string(moistureContentName) + ',' + relativeHumidityVariable.name + ',' + wetBulbVariable.name;
}

Variable* Humidity::findVariable(std::string_view wanted)
{
    if (wanted == name || wanted.starts_with(moistureContentName))
        return this;
    for (Variable* derived : {&relativeHumidityVariable, &wetBulbVariable})
        if (wanted.starts_with(derived->name))
            return derived;
    return nullptr;
}

// ---- Fields

void Humidity::resize(int cellCount)
{
    Variable::resize(cellCount);
    relativeHumidityVariable.resize(cellCount);
    wetBulbVariable.resize(cellCount);
}

void Humidity::resizeDerivedFields()
{
    for (Variable* derived : {&relativeHumidityVariable, &wetBulbVariable})
        if (derived->fieldSize() != fieldSize())
            derived->resize(fieldSize());
}

void Humidity::clearMemory()
{
    Variable::clearMemory();
    relativeHumidityVariable.clearMemory();
    wetBulbVariable.clearMemory();
}

void Humidity::setSolutionMatrix(SolutionMatrix* matrix)
{
    solutionMatrix = relativeHumidityVariable.solutionMatrix = wetBulbVariable.solutionMatrix = matrix;
}

void Humidity::readFieldText(std::istream& in, int record)
{
    Variable::readFieldText(in, record);
    resizeDerivedFields();
}

void Humidity::readFieldBinary(std::istream& in, FieldFileLayout& layout, int record)
{
    Variable::readFieldBinary(in, layout, record);
    resizeDerivedFields();
}

void Humidity::clearCellsWithoutAir()
{
    if (!solutionMatrix)
        return;
    const ComputationalGrid& grid = solutionMatrix->GetGrid();
    const bool solvesHybridCells = solutionMatrix->UsesHybridCells();
    visitValues([&](auto moisture) {
        for (const BitSet* cells : {&grid.solidCells(), &grid.dummyCells()})
            cells->forEachSet([&](std::size_t cell) {
                if (!solvesHybridCells || !grid.isHybridCell(static_cast<int>(cell)))
                    moisture[cell] = 0;
            });
    });
}

template <class Property>
void Humidity::derive(Variable& field, Property property, float fallbackDensity) const
{
    field.values.assign(fieldSize(), 0.0f);
    if (!temperatureLink || temperatureLink->fieldSize() != fieldSize())
        return;
    const ComputationalGrid* grid = solutionMatrix ? &solutionMatrix->GetGrid() : nullptr;
    const auto density = solutionMatrix ? solutionMatrix->densities() : std::span<const float>();
    visitValues([&](auto moisture) {
        temperatureLink->visitValues([&](auto temperature) {
            for (int cell = 0; cell < std::ssize(moisture); ++cell)
                if (!grid || grid->isFlowCell(cell))
                    field.values[cell] = static_cast<float>(
                        property(moisture[cell], temperature[cell], density.empty() ? fallbackDensity : density[cell]));
        });
    });
}

void Humidity::refreshAfterFieldRead(float density)
{
    if (!relativeHumidityVariable.hasField() || !hasField())
        return;
    clearCellsWithoutAir();
    derive(relativeHumidityVariable, relativeHumidityOf, density);
    derive(wetBulbVariable, Psychrometry::wetBulbTemperature, density);
}

double Humidity::condensableMoistureOfCell(int cell) const
{
    if (!temperatureLink || !solutionMatrix)
        return 0;
    return Psychrometry::condensableMoisture(value(cell), temperatureLink->value(cell),
                                             solutionMatrix->densities()[cell]);
}

// ---- The equation

void Humidity::solve()
{
    Variable::solve();
    if (!solutionMatrix)
        return;
    clearCellsWithoutAir();
    derive(relativeHumidityVariable, relativeHumidityOf, 0);
}

void Humidity::addAttributeSource(VolumeRegion& region, BndrySource& source)
{
    if (source.kind == RegionAttributeType::FixConcentration)
        addEvaporation(*solutionMatrix, region);
    else if (source.kind == RegionAttributeType::Spray)
        solutionMatrix->VisitEquation([&](const auto& equation) {
            forEachSprayedCell(region, [&](int cell, double water) { equation.addFixedValue(cell, water, 1); });
        });
}

void Humidity::setFaceRegionBoundary(FaceRegion& region, BndrySource& source)
{
    if (source.kind == RegionAttributeType::FixFlow || source.kind == RegionAttributeType::FixPressure) {
        const float moisture = source.currentValue();
        addScalarInflow(*solutionMatrix, region, source, [=](std::size_t, int) { return moisture; });
        reportSuppliedValue(region, source);
    } else if (source.kind == RegionAttributeType::FixConcentration) {
        addEvaporation(*solutionMatrix, region);
        solutionMatrix->VisitEquation([&](const auto& equation) {
            forEachFilterFace(region, *this, [&](const FilterFace& face) {
                equation.addSu(face.downwind, -(1 - equation.x[face.downwind]) * face.caught);
            });
        });
    }
}

} // namespace Ventrix
