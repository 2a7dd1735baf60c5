#include "Ventrix/Regions/Objects/ObjectHeat.h"

#include "Ventrix/Attributes/Heat/Heat.h"
#include "Ventrix/Grid/ComputationalGrid.h"
#include "Ventrix/Matrix/SolutionMatrix.h"
#include "Ventrix/Regions/CompositeRegion.h"
#include "Ventrix/Regions/FaceRegion.h"
#include "Ventrix/Regions/VolumeRegion.h"

#include <cmath>

namespace Ventrix {

namespace {

/// Either a temperature, or a heat flow per volume or area over the reference specific heat.
struct Release {
    bool isTemperature;
    double value;
};

/// Every kind of heat but a held temperature is in watts (a controlled heat as much as a load), so each is spread over
/// the volume or the area; taken as a value per cubic metre, a controlled heat would give the cells its watts times
/// their volumes.
Release releaseOf(Heat& heat, const Region& region, const SolutionMatrix& matrix)
{
    const double value = heat.currentValue(), size = region.GetSize();
    if (heat.dataType == HeatDataType::FixedTemperature)
        return {true, value};
    return {false, size > 0 ? value / (size * matrix.ReferenceSpecificHeat()) : 0};
}

void releaseInVolume(const VolumeRegion& region, Release release, SolutionMatrix& matrix)
{
    const ComputationalGrid& grid = matrix.GetGrid();
    matrix.VisitEquation([&](const auto& equation) {
        for (const int cell : region.cells) {
            if (!grid.isOwnedFlowCell(cell))
                continue;
            if (release.isTemperature)
                equation.setFixedValue(cell, fixedCoefficient, release.value);
            else
                equation.addSu(cell, grid.cellVolume(cell) * release.value);
        }
    });
}

/// The face gets a temperature of its own. The two cells conduct to it through their halves, the air arrives with the
/// upwind temperature, and it leaves with the face's.
template <class Equation>
void releaseOnFace(int face, double area, Release release, const SolutionMatrix& matrix, const Equation& equation)
{
    const auto [low, high] = matrix.GetGrid().faceCells(face);
    const int axis = matrix.GetGrid().faceDirection(face);
    const double ofLow = matrix.GetNeighbourCoefficient(low, axis, highSide, face);
    const double ofHigh = matrix.GetNeighbourCoefficient(high, axis, lowSide, face);
    const double drop = equation.x[low] - equation.x[high];
    equation.addSu(low, drop * ofLow);
    equation.addSu(high, -drop * ofHigh);

    const double halfCell = 2 * std::min(ofLow, ofHigh), flow = std::abs(ofLow - ofHigh);
    const auto [upwind, downwind] = ofLow >= ofHigh ? std::pair(high, low) : std::pair(low, high);
    double temperature = release.value;
    if (!release.isTemperature) {
        const double heat = area * release.value, total = 2 * halfCell + flow;
        if (!(total > 0)) { // nothing carries the heat away from the face, so the cells share it
            equation.addSu(low, heat / 2);
            equation.addSu(high, heat / 2);
            return;
        }
        temperature = (heat + flow * equation.x[upwind] + halfCell * (equation.x[low] + equation.x[high])) / total;
    }
    equation.addFixedValue(low, halfCell, temperature);
    equation.addFixedValue(high, halfCell, temperature);
    equation.addSu(downwind, flow * (temperature - equation.x[downwind]));
}

} // namespace

void applySurfaceHeat(const CompositeRegion& object, SolutionMatrix& matrix)
{
    Heat& heat = *object.attribute<Heat>();
    if (heat.dataType == HeatDataType::FixedTemperature)
        return;
    const ComputationalGrid& grid = matrix.GetGrid();
    heat.heatedArea = object.HeatedSurfaceArea();
    // The energy equation is kept in W over the reference specific heat (each cell's own enters through its ratio to
    // the reference, in the convection), so a heat in W is divided by the reference one, as in a resistance; divided
    // by the cell's, the air would get the heat times the reference over its own specific heat.
    //
    // Surfaces that radiate get the heat here too: the radiation's wall balance takes the same heat back from the
    // cell and gives it to the surface, so that it is counted once in either case.
    const double flux = heat.controlledValue() / matrix.ReferenceSpecificHeat();
    matrix.VisitEquation([&](const auto& equation) {
        for (const FaceRegion* surface : object.HeatedSurfaces())
            for (int i = 0; i < surface->size(); ++i)
                if (grid.isFlowCell(surface->cells[i]))
                    equation.addSu(surface->cells[i], flux * surface->faceOpenArea(i));
    });
}

void applyResistanceHeat(const CompositeRegion& object, SolutionMatrix& matrix)
{
    Heat& heat = *object.attribute<Heat>();
    if (const VolumeRegion* volume = object.GetFirstVolumeMember())
        return releaseInVolume(*volume, releaseOf(heat, *volume, matrix), matrix);
    const FaceRegion* grille = object.GetFirstFaceMember();
    if (!grille)
        return;
    const Release release = releaseOf(heat, *grille, matrix);
    matrix.VisitEquation([&](const auto& equation) {
        for (int i = 0; i < grille->size(); ++i)
            if (!matrix.GetGrid().isBoundaryFaceOfCell(grille->faces[i], grille->cells[i]))
                releaseOnFace(grille->faces[i], grille->faceOpenArea(i), release, matrix, equation);
    });
}

} // namespace Ventrix
