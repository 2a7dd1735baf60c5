// The boundaries and sources of the continuity equation: su takes the mass that enters a cell, kg/s, and sp how much
// less of it enters for each pascal of correction.

#include "Ventrix/Attributes/Flow/FixConcentration.h"
#include "Ventrix/Attributes/Flow/FixFlow.h"
#include "Ventrix/Attributes/Flow/FixPressure.h"
#include "Ventrix/Grid/ComputationalGrid.h"
#include "Ventrix/Matrix/SolutionMatrix.h"
#include "Ventrix/ModelContext.h"
#include "Ventrix/Parallel/MemoryTraffic.h"
#include "Ventrix/Parallel/Mpi.h"
#include "Ventrix/Regions/BoundaryFieldBuffer.h"
#include "Ventrix/Regions/BoundaryFields.h"
#include "Ventrix/Regions/FaceRegion.h"
#include "Ventrix/Regions/RegionCntrl.h"
#include "Ventrix/Regions/SolutionRegionCntrl.h"
#include "Ventrix/Regions/VolumeRegion.h"
#include "Ventrix/Variables/Pressure.h"
#include "Ventrix/Variables/SprayedCells.h"
#include "Ventrix/Variables/WettedSurface.h"

#include <algorithm>
#include <cmath>

namespace Ventrix {
namespace {

/// kg/(s m² Pa), of an outflow that stands in for an opening.
constexpr float referenceOutflowCoefficient = 1000;
/// m/s. A quadratic resistance has no slope at rest; below this speed it is given the slope that it has here.
constexpr double leastOpeningSpeed = 1e-3;

float areaOf(const ComputationalGrid& grid, const FaceRegion& region, std::size_t i)
{
    return grid.faceAreaSeenFrom(region.faces[i], region.cells[i]);
}

void addFixedFlow(SolutionMatrix& matrix, const FaceRegion& region)
{
    const FixFlow& fixFlow = *region.attribute<FixFlow>();
    // A pattern sets the velocities around these cells, and no correction must change them. The structured matrix has
    // no patterns.
    if (fixFlow.flowPattern && matrix.GetKind() == MatrixKind::MultiLevel)
        return matrix.CurrentEquation().setSourcesOnCells(region.cells, fixedCoefficient, 0);
    const ComputationalGrid& grid = matrix.GetGrid();
    // The outflow that holds a space's pressure level holds it at every one of its faces, whichever way their air
    // flows: were only the faces that let air out to hold it, a face whose flow turned inward would leave it unheld.
    const bool anchorsPressure = region.pressureReferenceRegion && region.pressureReferenceFixed;
    const float area = region.openArea != 0 ? region.openArea : region.totalArea;
    const float slopePerArea = area > 0 && fixFlow.dMdP < 0 ? -fixFlow.dMdP / area : 0;
    const bool slopes = slopePerArea + (anchorsPressure ? referenceOutflowCoefficient : 0) != 0;
    // Each face: its cell and flow (and its number and area where it has a slope), and sp and su read and written.
    MemoryTraffic::count(MemoryTraffic::Pass::assembly, region.faceFlows.size(), 1,
                         sizeof(int) + 5 * sizeof(float) + (slopes ? sizeof(int) + sizeof(float) : 0));

    matrix.VisitEquation([&](const auto& equation) {
        for (std::size_t i = 0; i < region.faceFlows.size(); ++i) {
            const float flow = region.faceFlows[i];
            const float slope = slopePerArea + (anchorsPressure ? referenceOutflowCoefficient : 0);
            equation.addSources(region.cells[i], slope == 0 ? 0 : slope * areaOf(grid, region, i), flow);
        }
    });
}

/// Twice the slope of the mass flow over the pressure, for dp = rho u (linear + quadratic u) / 2.
double resistedOpeningCoefficient(double area, double speed, double quadratic, double linear)
{
    return 2 * area / (quadratic * std::max(speed, leastOpeningSpeed) + 0.5 * linear);
}

void addOpening(SolutionMatrix& matrix, const FaceRegion& region)
{
    using Buffer = BoundaryFieldBuffer;
    const ComputationalGrid& grid = matrix.GetGrid();
    const std::span<const float> density = matrix.densities();
    const float freeCoefficient = region.attribute<FixPressure>()->boundaryCoefficient;

    std::span<const float> quadratic, linear;
    const Buffer& buffer = matrix.GetProject().GetBoundaryFieldBuffer();
    const bool hasEntries = !region.entryIndices.empty();
    if (hasEntries && !buffer.isEmpty(Buffer::Type::FaceResistance)) {
        quadratic = buffer.valuesOfType(Buffer::Type::FaceResistance, Buffer::quadraticCoefficients);
        linear = buffer.valuesOfType(Buffer::Type::FaceResistance, Buffer::linearCoefficients);
    }
    // Each face: its number, cell, flow and area, and sp and su read and written; where the boundary fields give its
    // entries, those, the flags of the faces that the region owns, the density and the resistances.
    MemoryTraffic::count(MemoryTraffic::Pass::assembly, region.faceFlows.size(), 1,
                         2 * sizeof(int) + 6 * sizeof(float) +
                             (hasEntries ? sizeof(int) + (quadratic.empty() ? 0 : 3 * sizeof(float)) : 0));
    if (hasEntries)
        MemoryTraffic::countFlags(MemoryTraffic::Pass::assembly, region.firstOwnerFlags.size());

    matrix.VisitEquation([&](const auto& equation) {
        for (std::size_t i = 0; i < region.faceFlows.size(); ++i) {
            const int entry = hasEntries ? region.entryIndices[i] : -1;
            if (hasEntries && (entry < 0 || !region.ownsFace(i)))
                continue;
            const int cell = region.cells[i];
            const float flow = region.faceFlows[i], area = areaOf(grid, region, i);
            double coefficient = freeCoefficient * area;
            if (hasEntries && quadratic[entry] > 0)
                coefficient = resistedOpeningCoefficient(area, std::abs(flow) / (density[cell] * area),
                                                         quadratic[entry], linear[entry]);
            equation.addSources(cell, isFixedCoefficient(coefficient) ? 0 : coefficient, flow);
        }
    });
}

void addSprayWater(SolutionMatrix& matrix, const VolumeRegion& region)
{
    matrix.VisitEquation([&](const auto& equation) {
        forEachSprayedCell(region, [&](int cell, double water) { equation.addSu(cell, water); });
    });
}

void addVapour(SolutionMatrix& matrix, const Region& region)
{
    const WettedSurface wet(region, matrix);
    if (!wet.attribute)
        return;
    matrix.VisitEquation([&](const auto& equation) {
        for (const WettedSurface::Site& site : wet.sites)
            equation.addSu(site.cell, site.evaporation * wet.supplyShare);
    });
    wet.attribute->evaporatedMass = static_cast<float>(wet.unlimitedTotal * wet.supplyShare);
}

} // namespace

void Pressure::applyBoundarySources()
{
    Variable::applyBoundarySources();
    solutionMatrix->AddCondensationMassSources();
    solutionMatrix->AddMovingZoneSources();
}

void Pressure::addAttributeSource(VolumeRegion& region, BndrySource& source)
{
    if (source.kind == RegionAttributeType::Spray)
        addSprayWater(*solutionMatrix, region);
    if (source.kind == RegionAttributeType::FixConcentration)
        addVapour(*solutionMatrix, region);
}

// ---- The level of the pressure against the openings

// The correction's linear solve is stopped after a tenth of its residual is gone, which the structured matrix's solver
// takes from the cells' local imbalances. What all of them leave together, the mass that the fixed flows bring and the
// openings do not take, only a change of the whole room's pressure level against its openings removes, and a solve of a
// few sweeps spreads that change outward from the openings by a few cells in each: the level crept some 2 % in 250
// iterations, and a closed office's vents held 3e-6 of their 0.17 kg/s apart (twice the share of its heat that the stop
// allows) for as long as it was solved. So after each correction the whole air's pressure is moved by what brings its
// openings to take what the fixed flows bring: the coarsest correction of a multigrid, over the air as one cell. It
// leaves every difference between cells, and so every interior flux and velocity, as they were. Only a single air
// space, whose fixed flows do not follow its pressure, and whose openings take air as a plain pressure boundary, is
// moved; the multi-level matrix is left as it was, and its office met this balance.
void Pressure::levelAgainstOpenings()
{
    SolutionMatrix& matrix = *solutionMatrix;
    ModelContext& context = model();
    if (matrix.GetKind() != MatrixKind::Structured || context.GetSolutionRegionCntrl().clusters.size() > 1 ||
        context.GetSolutionRegionCntrl().solutionRegions.size() > 1)
        return;
    const ComputationalGrid& grid = matrix.GetGrid();
    using Buffer = BoundaryFieldBuffer;
    const Buffer& buffer = context.GetBoundaryFieldBuffer();
    const std::span<const float> resistances =
        buffer.isEmpty(Buffer::Type::FaceResistance)
            ? std::span<const float>()
            : buffer.valuesOfType(Buffer::Type::FaceResistance, Buffer::quadraticCoefficients);
    double net = 0, conductance = 0; // kg/s into the air, and kg/(s Pa) more out of it for each pascal more inside
    bool leveled = true;
    for (const FaceRegion* region : context.GetRegionCntrl().faceRegions) {
        const bool isOpening = region->has(RegionAttributeType::FixPressure);
        if (region->faceFlows.empty() || !(region->has(RegionAttributeType::FixFlow) || isOpening))
            continue;
        if (const FixFlow* fixFlow = region->attribute<FixFlow>();
            !isOpening && (fixFlow->dMdP != 0 || region->pressureReferenceRegion))
            leveled = false;
        const bool hasEntries = !region->entryIndices.empty();
        const float coefficient = isOpening ? region->attribute<FixPressure>()->boundaryCoefficient : 0;
        for (int i = 0; i < region->size(); ++i) {
            const int cell = region->cells[i];
            if (grid.isHaloCell(cell) || !grid.isFlowCell(cell))
                continue;
            if (const int across = grid.neighbourAcrossFace(region->faces[i], cell);
                across >= 0 && grid.isFlowCell(across))
                continue;
            if (isOpening && hasEntries && (region->entryIndices[i] < 0 || !region->ownsFace(i)))
                continue; // another region's face, or one that no flow crosses
            // A resistance over an opening's face makes its flow follow the pressure by another law.
            if (isOpening && hasEntries && !resistances.empty() && resistances[region->entryIndices[i]] > 0)
                leveled = false;
            net += region->faceFlows[i];
            if (isOpening)
                conductance += coefficient * region->faceOpenArea(i);
        }
    }
    // The air that the sides of a zoom-in bring from its source is the openings' to take too: leveled against the
    // fixed flows alone, the openings took none of it, and the pressure never met that air.
    for (const BoundaryFields& boundary : context.GetBoundaryFields())
        for (std::size_t entry = 0; entry < boundary.cellFlows.size(); ++entry)
            if (!grid.isHaloCell(boundary.cells[entry]))
                net += boundary.cellFlows[entry];
    int refused = leveled ? 0 : 1;
    Mpi::Reduction().sum(net, conductance, refused).run();
    if (refused > 0 || !(conductance > 0) || net == 0)
        return;
    const double shift = net / conductance;
    visitValues([&](auto pressure) {
        for (int cell = 0; cell < grid.cellCount(); ++cell)
            if (grid.isFlowCell(cell))
                pressure[cell] = static_cast<float>(pressure[cell] + shift);
    });
    updateFixPressureFlows(true);
}

void Pressure::setFaceRegionBoundary(FaceRegion& region, BndrySource& source)
{
    switch (source.kind) {
    case RegionAttributeType::FixFlow: addFixedFlow(*solutionMatrix, region); break;
    case RegionAttributeType::FixPressure: addOpening(*solutionMatrix, region); break;
    case RegionAttributeType::FixConcentration: addVapour(*solutionMatrix, region); break;
    default: break;
    }
}

} // namespace Ventrix
