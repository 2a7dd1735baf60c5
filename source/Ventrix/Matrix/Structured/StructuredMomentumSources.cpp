// The momentum that openings, walls, resistances and sprays give to, or take from, the staggered velocities.
//
// The low face of a halo cell may be a row of this process, so no halo cell is skipped here.

#include "Ventrix/Attributes/Flow/FixFlow.h"
#include "Ventrix/Attributes/Materials/Material.h"
#include "Ventrix/HybridCells/HybridCellCntrl.h"
#include "Ventrix/Matrix/MomentumSources.h"
#include "Ventrix/Matrix/Structured/StructuredSolutionMatrix.h"
#include "Ventrix/Parallel/MemoryTraffic.h"

#include <array>

namespace Ventrix {

void StructuredSolutionMatrix::AddVolumeResistanceMomentumSources()
{
    const int axis = currentVariable->direction;
    const Equations<float> equations = cellEquations();
    // Where objects cut cells, a face carries the drag of its open part; without any cut cell it carries the drag of
    // the whole, even where a grille narrows it. The rows of closed sides are fixed, so the open sides give the same
    // rows as the fractions would.
    const HybridCellCntrl* hybrid = project.GetHybridCellCntrl();
    const bool holdsHybridCells = hybrid && !hybrid->hybridCells.empty();
    std::size_t cells = 0;
    forEachPorousCell(project.GetRegionCntrl(), axis, [&](int cell, float coefficient, float force) {
        ++cells;
        const float half = 0.5f * grid.cellVolume(cell);
        forEachOpenPosition(grid, cell, axis, [&](int row) {
            const float fraction = grid.openAreaFractions[axis][row];
            if (holdsHybridCells && !(fraction > leastOpenFraction))
                return;
            const float volume = holdsHybridCells ? half * fraction : half;
            equations.addSources(row, coefficient * volume, force * volume);
        });
    });
    // Each cell: its index, volume, coefficient and force, and sp and su of its two rows, read and written.
    MemoryTraffic::count(MemoryTraffic::Pass::assembly, cells, 12);
}

void StructuredSolutionMatrix::AddFaceResistanceSources(const FaceRegion& region)
{
    const FaceResistance* resistance = region.attribute<FaceResistance>();
    if (!resistance)
        return;
    const int axis = currentVariable->direction;
    const Equations<float> equations = cellEquations();
    const FaceLossLaw law = resistance->law(true);
    const auto density = flowDensities();
    // Where hybrid cells are solved, the air takes the viscosity at the temperature of the region's cell.
    const HybridCellCntrl* hybrid = UsesHybridCells() ? project.GetHybridCellCntrl() : nullptr;
    const Variable* temperature = hybrid && !hybrid->hybridCells.empty() ? temperatureVariable() : nullptr;
    // Each face: its index and cell, the velocity, density, area and open fraction, and sp and su, read and written.
    MemoryTraffic::count(MemoryTraffic::Pass::assembly, region.faces.size(), 10);
    for (int i = 0; i < region.size(); ++i) {
        const int face = region.faces[i];
        if (grid.faceDirection(face) != axis || !grid.isFaceOpen(face))
            continue;
        const auto [row, above] = grid.faceCells(face);
        const int upwind = equations.x[row] < 0 ? above : row;
        const Material& material = *(grid.isSolidCell(upwind) ? project.firstMaterial() : cellMaterials[upwind]);
        const float viscosity = temperature && material.viscosity.hasCurve()
                                    ? material.viscosityAt(static_cast<float>(temperature->value(region.cells[i])))
                                    : material.viscosityValue();
        const PressureLoss loss = law.loss(equations.x[row], density[upwind], viscosity);
        const float area = openAreas(axis)[row];
        equations.addSources(row, loss.slope * area, -loss.drop * area);
    }
}

void StructuredSolutionMatrix::AddSprayMomentumSources(float force, const Region& region)
{
    if (const VolumeRegion* volume = region.asVolume())
        for (const int cell : volume->cells)
            forEachOpenPosition(grid, cell, currentVariable->direction,
                                [&](int row) { workspace.sourceField[row] += 0.5f * force * grid.cellVolume(cell); });
}

// ---- Openings and fixed flows

void StructuredSolutionMatrix::addFaceMomentumCoefficient(float target, float coefficient, int face, int cell)
{
    const int axis = currentVariable->direction;
    const Equations<float> equations = cellEquations();
    // Along a face tangential to the component, only the open rows of the cell take the coefficient: a closed row's
    // velocity is fixed at 0, and what it took would only be dropped.
    if (grid.faceDirection(face) != axis)
        return forEachOpenPosition(grid, cell, axis,
                                   [&](int row) { equations.addFixedValue(row, 0.5f * coefficient, target); });
    if (const int opposite = 1 - grid.faceSide(face, cell); grid.isOpenSide(cell, axis, opposite)) {
        const int row = grid.facePosition(cell, axis, opposite);
        equations.addFixedValue(row, coefficient * grid.openAreaFractions[axis][row], target);
    }
}

void StructuredSolutionMatrix::AddFixPressureMomentumSources(float velocity, const FaceRegion& region,
                                                             const FixPressure* fixPressure)
{
    // Each face: its index, cell and flow, and sp and su of a row, read and written.
    MemoryTraffic::count(MemoryTraffic::Pass::assembly, region.faces.size(), 7);
    forEachOpeningInflow(*this, velocity, region, fixPressure, [&](int face, int cell, float flow, float target) {
        addFaceMomentumCoefficient(target, flow, face, cell);
    });
}

void StructuredSolutionMatrix::AddFixFlowMomentumSources(float velocity, const FaceRegion& region,
                                                         const FixFlow& fixFlow)
{
    // Each face: its index, cell and flow, and sp and su of a row, read and written.
    MemoryTraffic::count(MemoryTraffic::Pass::assembly, region.faces.size(), 7);
    if (!region.has(RegionAttributeType::Environment))
        return fixFaceVelocities(velocity, region);
    if (fixFlow.momentumConvectionModification || isNetworkDriven(region))
        return AddFixFlowCellMomentumSources(velocity, region);
    const std::vector<float>& given = region.faceVelocities[currentVariable->direction];
    forEachInflow(region, [&](std::size_t i, int face, int cell, float flow) {
        addFaceMomentumCoefficient(given.empty() ? velocity : given[i], flow, face, cell);
    });
}

/// A fixed flow within the air stream, such as a fan, sets the velocity on its own faces.
void StructuredSolutionMatrix::fixFaceVelocities(float inwardVelocity, const FaceRegion& region)
{
    const Equations<float> equations = cellEquations();
    for (int i = 0; i < region.size(); ++i)
        if (const int face = region.faces[i];
            grid.faceDirection(face) == currentVariable->direction && grid.isFaceOpen(face))
            equations.addFixedValue(grid.faceCell(face, lowSide), fixedCoefficient,
                                    static_cast<float>(grid.faceSign(face, region.cells[i])) * inwardVelocity);
}

/// The momentum enters with the flow through the centres of the region's cells, and along the region only between them.
void StructuredSolutionMatrix::AddFixFlowCellMomentumSources(float velocity, const FaceRegion& region)
{
    const int axis = currentVariable->direction;
    const Equations<float> equations = cellEquations();
    const auto density = flowDensities();
    grid.markCells(region.cells);
    forEachInflow(region, [&](std::size_t, int face, int cell, float flow) {
        const auto [area, halfWidth] = grid.faceAreaAndHalfWidth(face, cell);
        const int entrance = grid.faceSide(face, cell);
        for (const int side : {lowSide, highSide}) {
            if (!grid.isOpenSide(cell, axis, side))
                continue;
            const int row = grid.facePosition(cell, axis, side);
            if (grid.faceDirection(face) != axis) {
                if (grid.isCellMarked(grid.neighbourOf(cell, axis, side)))
                    equations.addFixedValue(row, 0.5f * (area * cellWork[cell] / halfWidth + flow), velocity);
            } else if (side != entrance) {
                // The air that enters along the component's axis reaches the row across the cell from the opening:
                // the opening's own face, on the domain's edge, holds no row, and the estimate is of air going in.
                const float inflow = inwards(entrance) * 0.5f * (velocity + equations.x[row]) * area * density[cell];
                equations.addFixedValue(row, std::max(inflow, 0.0f) * grid.openAreaFractions[axis][row], velocity);
            }
        }
    });
    grid.unmarkCells(region.cells);
}

// ---- Walls

void StructuredSolutionMatrix::AddWallShearSources(const FaceRegion& region)
{
    if (!currentVariable->isVelocityComponent())
        return;
    const int axis = currentVariable->direction;
    const Equations<float> equations = cellEquations();
    Variable* const shown = project.findVariable(std::string(1, "XYZ"[axis]) + "ShearStress");
    const ProjectSettings& settings = project.settings();
    const float dynamicPressure =
        0.5f * settings.referenceDensity * settings.referenceVelocity * settings.referenceVelocity;
    const bool showsStress = shown && shown->hasField();
    // The area of each cell's side, the product of its two tangential widths.
    const std::array sideAreas{grid.cellFaceAreas(0), grid.cellFaceAreas(1), grid.cellFaceAreas(2)};
    // Each face: its index and cell, the wall's drag, the side's area, and sp and su of a row, read and written.
    MemoryTraffic::count(MemoryTraffic::Pass::assembly, region.faces.size(), 8);

    for (int i = 0; i < region.size(); ++i) {
        const int cell = region.cells[i], normal = grid.faceDirection(region.faces[i]);
        if (!region.ownsFace(i) || normal == axis)
            continue;
        if (region.handledByHybridCells) // the true wall rubs at a hybrid cell, in place of this step
            if (const int across = grid.neighbourAcrossFace(region.faces[i], cell);
                grid.isHybridCell(cell) || (across >= 0 && grid.isHybridCell(across)))
                continue;
        const float perArea = wallDragPerArea(*this, region, i, normal);
        const float halfDrag = 0.5f * perArea * sideAreas[normal][cell];
        forEachOpenPosition(grid, cell, axis, [&](int row) { equations.addFixedValue(row, halfDrag, 0); });
        if (showsStress)
            shown->setValue(cell, perArea * equations.x[cell] / (dynamicPressure > 0 ? dynamicPressure : 1));
    }
}

} // namespace Ventrix
