// From the potential to the fields, the sources of the temperature equation and the regions' totals.

#include "Ventrix/Attributes/Heat/ThermalResistance.h"
#include "Ventrix/Attributes/Materials/ElectricalResistance.h"
#include "Ventrix/Grid/ComputationalGrid.h"
#include "Ventrix/JouleHeating/JouleHeating.h"
#include "Ventrix/Matrix/SurfaceHeatFluxes.h"
#include "Ventrix/Parallel/Mpi.h"

namespace Ventrix {
namespace {

/// The two faces of the thin solid that a contact is part of; null when it has none.
std::array<FaceRegion*, 2> sidesOf(const FaceRegion& contact)
{
    const ThinSolidFaces faces = contact.parent ? contact.parent->GetThinSolidFaces() : ThinSolidFaces();
    return faces.second && faces.first != &contact && faces.second != &contact ? std::array{faces.first, faces.second}
                                                                               : std::array<FaceRegion*, 2>{};
}

/// Calls `visit(cell)` for the cells in which the volume acts.
template <class Visit>
void forEachActiveCell(const VolumeRegion& volume, Visit visit)
{
    for (int i = 0; i < volume.size(); ++i)
        if (volume.cellFlags.empty() || volume.cellFlags[i])
            visit(volume.cells[i]);
}

} // namespace

void JouleHeating::updateFields()
{
    const ComputationalGrid& grid = *model_.GetComputationalGridPtr();
    struct Place {
        const Conductor* conductor = nullptr;
        int cell = -1;
    };
    std::vector<Place> places(grid.cellCount());
    for (const Conductor& conductor : conductors_) {
        const std::vector<double> densities = conductor.currentDensities();
        for (int i = 0; i < std::ssize(densities); ++i)
            if (const int cell = conductor.region.localCells[i]; cell >= 0) {
                const double conductivity = conductor.conductivity(i);
                potential.values[cell] = static_cast<float>(conductor.potential(i));
                current.values[cell] = static_cast<float>(densities[i]);
                heat.values[cell] =
                    conductivity > 0 ? static_cast<float>(densities[i] * densities[i] / conductivity) : 0;
                places[cell] = {&conductor, i};
            }
    }

    // The heat of each face of a contact, W
    for (FaceRegion* contact : model_.GetRegionCntrl().electricalResistanceFaceRegions) {
        const double resistance = std::max(contact->attribute<ElectricalResistance>()->value, 0.0f);
        contact->faceElectricValues.assign(contact->size(), 0);
        for (int i = 0; i < contact->size(); ++i) {
            const int face = contact->faces[i], other = grid.neighbourAcrossFace(face, contact->cells[i]);
            const Place near = places[contact->cells[i]], far = other < 0 ? Place() : places[other];
            if (!near.conductor || far.conductor != near.conductor || (i > 0 && contact->faces[i - 1] == face))
                continue;
            const double density = near.conductor->currentDensityBetween(near.cell, far.cell);
            contact->faceElectricValues[i] = static_cast<float>(density * density * resistance * grid.faceArea(face));
        }
    }
}

// ---- The temperature equation

void JouleHeating::addHeatSources()
{
    SolutionMatrix& matrix = *model_.GetSolutionMatrix();
    const ComputationalGrid& grid = matrix.GetGrid();
    const double perSpecificHeat = 1.0 / matrix.ReferenceSpecificHeat();
    matrix.VisitEquation([&](const auto& equation) {
        const auto release = [&](int cell, double factor) {
            equation.addSu(cell, factor * heat.values[cell] * grid.cellVolume(cell) * perSpecificHeat);
        };
        for (const CurrentDensityRegion& region : currentDensityRegions())
            forEachActiveCell(region.volume, [&](int cell) { release(cell, region.attribute.geometricalFactor); });
        for (const Conductor& conductor : conductors_)
            for (const int cell : conductor.region.localCells)
                if (cell >= 0)
                    release(cell, 1);
    });
    if (hasTerminals())
        for (FaceRegion* contact : model_.GetRegionCntrl().electricalResistanceFaceRegions)
            addContactSources(*contact);
}

/// A face's heat arises in the middle of the contact, and goes to its two cells as their conductances share it out.
void JouleHeating::addContactSources(FaceRegion& contact)
{
    SolutionMatrix& matrix = *model_.GetSolutionMatrix();
    const ComputationalGrid& grid = matrix.GetGrid();
    const Variable& temperature = *matrix.temperatureVariable();
    const EquationRef equation = matrix.CurrentEquation();
    const double specificHeat = matrix.ReferenceSpecificHeat();
    const auto* thermal = contact.attribute<ThermalResistance>();
    const double halfContact = thermal ? 0.5 * thermal->value : 0; // m²K/W
    const std::array sides = sidesOf(contact);

    contact.faceTemperatures.resize(contact.size());
    for (int i = 0; i < contact.size(); ++i) {
        const int face = contact.faces[i], axis = grid.faceDirection(face);
        const int cells[] = {contact.cells[i], grid.neighbourAcrossFace(face, contact.cells[i])};
        contact.faceTemperatures[i] = static_cast<float>(temperature.value(cells[0]));
        if (cells[1] < 0 || grid.isDummyCell(cells[0]) || grid.isDummyCell(cells[1]))
            continue;

        const double area = grid.faceArea(face), released = contact.faceElectricValues[i];
        double halfCell[2], conductance[2], values[2]; // m²K/W, W/K, °C
        for (const int k : {0, 1}) {
            const Material& material = *matrix.GetCellMaterial(cells[k]);
            values[k] = temperature.value(cells[k]);
            const double conductivity =
                material.isSolid() && !material.isComposite()
                    ? material.thermalConductivity().component(axis, axis, static_cast<float>(values[k]))
                    : matrix.cellWork[cells[k]] * specificHeat;
            halfCell[k] = 0.5 * grid.cellWidth(axis, cells[k]) / (conductivity + tinyCoefficient);
            conductance[k] = area / (halfCell[k] + halfContact);
        }
        const double both = conductance[0] + conductance[1];
        const double middle = (conductance[0] * values[0] + conductance[1] * values[1] + released) / both;
        contact.faceTemperatures[i] = static_cast<float>(middle);

        for (const int k : {0, 1}) {
            equation.addSu(cells[k], released * conductance[k] / both / specificHeat);
            const double inflow = (middle - values[k]) * conductance[k];
            for (FaceRegion* side : sides)
                if (const int at = side ? side->FindFace(face, cells[k], i - 1) : -1; at >= 0) {
                    side->faceTemperatures.resize(side->size());
                    side->faceValues.resize(side->size());
                    side->faceTemperatures[at] = static_cast<float>(values[k] + inflow * halfCell[k] / area);
                    side->faceValues[at] = static_cast<float>(-grid.faceSign(face, cells[k]) * inflow);
                }
        }
    }
    for (FaceRegion* side : sides)
        if (side)
            side->radiationFlag = true;
}

// ---- Totals

void JouleHeating::updateDerivedFields()
{
    const RegionCntrl& regions = model_.GetRegionCntrl();
    const ComputationalGrid& grid = *model_.GetComputationalGridPtr();
    std::vector<Region*> heated;
    std::vector<double> totals;
    const auto sumVolume = [&](VolumeRegion& volume, double factor) {
        double& total = totals.emplace_back();
        heated.push_back(&volume);
        forEachActiveCell(volume, [&](int cell) {
            total += grid.isHaloCell(cell) ? 0 : factor * heat.values[cell] * grid.cellVolume(cell);
        });
    };
    for (const auto& [volume, attribute] : currentDensityRegions())
        sumVolume(volume, attribute.geometricalFactor);
    if (hasTerminals()) {
        for (VolumeRegion* solid : regions.type1MaterialRegions)
            sumVolume(*solid, 1);
        for (FaceRegion* contact : regions.electricalResistanceFaceRegions) {
            double& total = totals.emplace_back();
            heated.push_back(contact);
            for (int i = 0; i < contact->size(); ++i)
                total += grid.isHaloCell(contact->cells[i]) ? 0 : contact->faceElectricValues[i];
        }
    }
    Mpi::sumEach(totals);
    for (std::size_t i = 0; i < heated.size(); ++i)
        heated[i]->monitor.values[Monitor::JouleHeat] = static_cast<float>(totals[i]);
    if (!hasTerminals())
        return;

    // Every process holds each conductor whole, so its flows need no sum over the processes. A terminal that touches
    // several conductors passes the current of them all, not that of the last alone; beside its current it reports
    // the mean potential of its faces.
    std::vector<Conductor::TerminalFlow> flows(regions.electricalFaceRegions.size());
    for (const Conductor& conductor : conductors_)
        conductor.addTerminalFlows(flows);
    for (std::size_t i = 0; i < flows.size(); ++i) {
        FaceRegion& terminal = *regions.electricalFaceRegions[i];
        terminal.monitor.values[Monitor::TerminalCurrent] = static_cast<float>(flows[i].current);
        terminal.monitor.values[Monitor::TerminalPotential] =
            terminal.totalArea > 0 ? static_cast<float>(flows[i].areaPotential / terminal.totalArea) : 0;
    }
    if (model_.GetSolutionMatrix()->temperatureVariable())
        updateContactResults();
}

std::vector<FaceRegion*> JouleHeating::contactSides() const
{
    std::vector<FaceRegion*> found;
    if (!hasTerminals() || !model_.GetSolutionMatrix()->temperatureVariable())
        return found;
    for (const FaceRegion* contact : model_.GetRegionCntrl().electricalResistanceFaceRegions)
        for (FaceRegion* side : sidesOf(*contact))
            if (side && std::ranges::find(found, side) == found.end())
                found.push_back(side);
    return found;
}

/// The temperatures in the middle of each contact and on its sides, as those of their surfaces. Each region reports
/// its own, in its own monitor, as every other surface does: the contact and each side separately; the plate and the
/// outermost region of its object then take theirs from their members, as every thin plate's do
/// (RegionTemperatures.cpp), rather than the contact's and both sides' figures being written once more onto its
/// outermost ancestor of the same identity. A contact with no face on any process reports no statistics, where a mean
/// of 0 and bounds of +-1e20 would be read as values.
void JouleHeating::updateContactResults()
{
    const ComputationalGrid& grid = *model_.GetComputationalGridPtr();
    std::vector<SurfaceTotals> surfaces;
    const auto measure = [&](FaceRegion& region, bool isSide) {
        SurfaceTotals& totals = surfaces.emplace_back();
        totals.region = &region;
        for (int i = 0; i < std::ssize(region.faceTemperatures); ++i) {
            const int face = region.faces[i], cell = region.cells[i];
            if (grid.isHaloCell(cell))
                continue;
            totals.temperature.add(region.faceTemperatures[i], grid.faceArea(face));
            if (isSide && !region.faceValues.empty())
                totals.addHeatFlow(grid.isFlowCell(cell), grid.faceSign(face, cell) * region.faceValues[i]);
        }
    };
    for (FaceRegion* contact : model_.GetRegionCntrl().electricalResistanceFaceRegions) {
        measure(*contact, false);
        for (FaceRegion* side : sidesOf(*contact))
            if (side)
                measure(*side, true);
    }
    storeSurfaceTotals(surfaces);
}

} // namespace Ventrix
