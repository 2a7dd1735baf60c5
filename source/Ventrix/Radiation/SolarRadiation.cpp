#include "Ventrix/Radiation/SolarRadiation.h"

#include "Foundation/Maths/Psychrometry.h"
#include "Foundation/Profiling/SolverProfiler.h"
#include "Foundation/Streams/BinaryIO.h"
#include "Foundation/Streams/FileStreams.h"
#include "Foundation/Zip/OutputFile.h"
#include "Ventrix/Attributes/Flow/Environment.h"
#include "Ventrix/ModelContext.h"
#include "Ventrix/Parallel/Mpi.h"
#include "Ventrix/Radiation/RadiationProgress.h"
#include "Ventrix/Radiation/RegionShapes.h"
#include "Ventrix/Radiation/SolarRadiationSettings.h"
#include "Ventrix/Radiation/SolarScene.h"
#include "Ventrix/Radiation/SurfaceTemperatures.h"
#include "Ventrix/Regions/Objects/ThinSolid.h"
#include "Ventrix/Regions/RegionCntrl.h"
#include "Ventrix/Store/ProjectStore.h"
#include "Ventrix/Variables/HalfCells.h"
#include "Ventrix/Variables/Temperature.h"
#include "Ventrix/Variables/VariableCntrl.h"

#include <numeric>

namespace Ventrix {

using namespace CustomStreams;
using Psychrometry::zeroCelsius;

namespace {

/// Moves the table's entries for the region's faces into one of its arrays.
template <class Takes>
void takeEntries(BoundaryDissipation& table, const FaceRegion& region, std::vector<float>& values, Takes takes)
{
    for (int i = 0; i < region.size(); ++i)
        if (const auto found = table.find(region.faces[i]); found != table.end() && found->second > 0 && takes(i)) {
            values.resize(region.size());
            values[i] += found->second;
            table.erase(found);
        }
}

/// Null for a model that does not list the field.
Variable* clearedOutputField(const ModelContext& model, std::string_view name)
{
    Variable* field = model.findVariable(name);
    if (!field)
        return nullptr;
    if (!field->hasField())
        field->resize(model.GetComputationalGridPtr()->cellCount());
    field->setAllValues(0);
    return field;
}

void addTo(Variable* field, int cell, double value)
{
    if (field)
        field->setValue(cell, field->value(cell) + value);
}

/// W/(m² K) between a solid cell's faces towards the air, at `own` K, and the sky at `sky` K: eps sigma (T_sky⁴ - T⁴)
/// factored so that it acts as a conductance.
double skyCoefficient(const SolutionMatrix& matrix, int cell, double own, double sky)
{
    return matrix.GetCellMaterial(cell)->surfaceEmissivity * stefanBoltzmann * (sky + own) * (sky * sky + own * own);
}

} // namespace

/// The preparation of a parallel run writes the file for every rank, an empty table included: one that is missing or cut
/// short, or names a face beyond the grid, is refused, where an empty table would drop the load on the boundaries.
BoundaryDissipation readBoundaryDissipationFile(const std::string& path, int faceCount)
{
    FileSystem::KvifstreamBinary file(path);
    std::uint32_t count = 0;
    std::vector<std::int32_t> faces;
    std::vector<float> powers;
    if (!readBinary(file, count) || !readBinaryArray(file, faces, count) || !readBinaryArray(file, powers, count))
        throw std::runtime_error("Error reading the solar boundary data: " + path + "\n");
    BoundaryDissipation table;
    for (std::size_t i = 0; i < count; ++i)
        table.try_emplace(checkedIndex(faces[i], faceCount, "face of the solar boundary data"), powers[i]);
    return table;
}

void writeBoundaryDissipationFile(const std::string& path, const BoundaryDissipation& table)
{
    FileSystem::OutputFile file(path);
    writeBinary(file, static_cast<std::uint32_t>(table.size()));
    for (const auto& [face, power] : table)
        writeBinary(file, face);
    for (const auto& [face, power] : table)
        writeBinary(file, power);
    file.commit();
}

SolarRadiation::SolarRadiation(ModelContext& model, const SolarRadiationSettings& settings)
    : VariableStore("Solar", {"solarfields", false}), model_(model), settings_(settings)
{
    extraValue = &dissipatedEnergy;
}

bool SolarRadiation::isActive() const
{
    return settings_.active;
}

bool SolarRadiation::radiatesToSky() const
{
    return settings_.active && settings_.allowSkyRadiation;
}

void SolarRadiation::createVariables(int cellCount)
{
    variables = {&directIrradiance, &dissipation};
    for (Variable* field : variables)
        field->resize(cellCount);
}

void SolarRadiation::readAllFields(const ProjectStore& store, int step, const NameSet* names)
{
    if (isActive())
        readFields(store, step, names, false);
}

// ---- The load

void SolarRadiation::initialise(RadiationProgress& progress)
{
    if (!isActive())
        return;
    if (!(model_.GetSolutionMatrix()->ReferenceSpecificHeat() > 0))
        throw std::runtime_error("Solar radiation needs a fluid with a specific heat!\n");
    const auto [x, y, z] = sunDirection(settings_);
    model_.GetVariableCntrl().temperature()->sunlight = {
        {x, y, z}, settings_.allowSkyRadiation, settings_.skyTemperature};
    for (FaceRegion* region : model_.GetRegionCntrl().faceRegions) {
        region->faceSolarDataA.clear();
        region->faceRadiationDataB.clear();
    }
    Mpi::isParallel() ? readLoad() : calculateLoad(progress);
    distributeBoundaryDissipation();
    heatedCells_.clear();
    const ComputationalGrid& grid = *model_.GetComputationalGridPtr();
    for (int cell = 0; cell < grid.cellCount(); ++cell)
        if (dissipation.values[cell] != 0 && !grid.isDummyCell(cell))
            heatedCells_.push_back(cell);
}

void SolarRadiation::calculateLoad(RadiationProgress& progress)
{
    SolarLoad load = solveSolarRadiation(*model_.GetSolutionMatrix(), settings_, progress);
    if (progress.wasCancelled())
        return;
    directIrradiance.values = std::move(load.irradiance);
    dissipation.values = std::move(load.dissipation);
    boundaryDissipation_ = std::move(load.boundaryDissipation);
    statistics_ = load.statistics;
    if (Variable* diffuse = model_.settings().useGenericScalar ? clearedOutputField(model_, "DiffuseSolar") : nullptr)
        for (const auto& [cell, flux] : load.diffuseFlux)
            diffuse->setValue(cell, flux);
    addExternalSurfaceDissipation();

    double total = std::accumulate(dissipation.values.begin(), dissipation.values.end(), 0.0);
    for (const auto& [face, power] : boundaryDissipation_)
        total += power;
    dissipatedEnergy = static_cast<float>(total);

    const ProjectStore& store = model_.GetStore();
    if (model_.GetProfiler().saveProfilingInfo)
        writeSummary(store.getFileName("solarsummary"));
    writeFields(store, steadyStep);
    writeBoundaryDissipationFile(store.getSolarBoundaryDataFileName(), boundaryDissipation_);
}

void SolarRadiation::readLoad()
{
    if (dissipation.loadedRecord == noRecord || dissipation.loadedRecord == readFailed || !readErrors.empty())
        throw std::runtime_error("The solar load has not been prepared for the parallel run!\n" + readErrors);
    boundaryDissipation_ = readBoundaryDissipationFile(model_.GetStore().getSolarBoundaryDataFileName(),
                                                       model_.GetComputationalGridPtr()->faceCount());
    if (settings_.allowExternalThinBoundaryDissipation) // else it is in the cells' load
        addExternalSurfaceDissipation();
}

void SolarRadiation::addExternalSurfaceDissipation()
{
    const ComputationalGrid& grid = *model_.GetComputationalGridPtr();
    const Vector sun = sunDirection(settings_);
    const bool onFaces = settings_.allowExternalThinBoundaryDissipation;
    for (const BndrySource& source : model_.GetVariableCntrl().temperature()->boundarySources) {
        FaceRegion* wall = source.kind == RegionAttributeType::Environment ? source.region->asFace() : nullptr;
        if (!wall)
            continue;
        const Environment& environment = *wall->attribute<Environment>();
        const EnvironmentEntry* entry = environment.entryFor(VariableNames::temperature);
        const Material* material = wall->attribute<Material>();
        if (!entry || entry->option != EnvironmentEntry::Option::Value || !environment.externalHeatTransfer.on ||
            !environment.externalHeatTransfer.solarRadiation || (!material && !onFaces))
            continue;
        const double direct = settings_.intensity * (material ? 1 - material->solarReflectance : 1);
        if (onFaces)
            wall->faceSolarDataA.resize(wall->size());
        for (int i = 0; i < wall->size(); ++i) {
            const int face = wall->faces[i], cell = wall->cells[i];
            const double cosine = std::max(grid.faceSign(face, cell) * sun[grid.faceDirection(face)], 0.0);
            const auto power =
                static_cast<float>(grid.faceAreaSeenFrom(face, cell) * (cosine * direct + settings_.diffuseIntensity));
            if (onFaces)
                wall->faceSolarDataA[i] += power;
            else if (!grid.isDummyCell(cell))
                dissipation.values[cell] += power / 2;
        }
    }
}

void SolarRadiation::distributeBoundaryDissipation()
{
    const RegionCntrl& regions = model_.GetRegionCntrl();
    BoundaryDissipation left = boundaryDissipation_;
    sunlitPlates_.clear();
    for (CompositeRegion* plate : platesOf(regions)) {
        const auto [first, second, middle] = plate->GetThinSolidFaces();
        takeEntries(left, *middle, middle->faceRadiationDataB, [](int) { return true; });
        if (!plate->HasThinSolidConductionFace())
            continue;
        sumThinSolidRadiation(*plate);
        for (FaceRegion* side : {first, second})
            side->faceValues.resize(side->size());
        if (!plate->has(RegionAttributeType::Heat) && !plate->HasRadiatingFace())
            sunlitPlates_.push_back(plate);
    }

    skyFaces_.clear();
    for (FaceRegion* wall : regions.frictionFaceRegions) {
        takeEntries(left, *wall, wall->faceSolarDataA, [&](int i) { return isExposedFace(*wall, i); });
        if (!wall->faceSolarDataA.empty() && !environmentTakesSunlight(*wall))
            for (const ExposedFace& face : exposedFacesOf(*wall))
                if (wall->faceSolarDataA[face.position] > 0) {
                    skyFaces_.push_back({wall, face, 0});
                    // What the face sends to the sky leaves the model through the wall, and is reported there.
                    if (wall->faceValues.empty())
                        wall->faceValues.resize(wall->size());
                }
    }

    // What falls on a vent or an opening, which no wall takes, warms the air before it, as it does without a sky: the
    // solar gain has counted it. It stays apart from the stored load, which holds only what the tracer gave the cells.
    const ComputationalGrid& grid = *model_.GetComputationalGridPtr();
    beforeVents_.clear();
    for (const FaceRegion* region : regions.faceRegions)
        for (int i = 0; i < region->size() && !left.empty(); ++i)
            if (const auto found = left.find(region->faces[i]); found != left.end() && isExposedFace(*region, i)) {
                if (!grid.isHaloCell(region->cells[i]))
                    beforeVents_.emplace_back(region->cells[i], found->second);
                left.erase(found);
            }
}

// ---- The energy equation

void SolarRadiation::addSolarSources()
{
    if (!isActive())
        return;
    applyThinSolidConduction(sunlitPlates_, *model_.GetSolutionMatrix());
    Variable* effective = clearedOutputField(model_, "EffectiveSolarDissipation");
    addCellSources(effective);
    addSkyBalances(effective);
}

void SolarRadiation::addCellSources(Variable* effective) const
{
    SolutionMatrix& matrix = *model_.GetSolutionMatrix();
    const EquationRef equation = matrix.CurrentEquation();
    const double specificHeat = matrix.ReferenceSpecificHeat(), sky = settings_.skyTemperature + zeroCelsius;
    for (const auto& [cell, power] : beforeVents_) {
        equation.addSu(cell, power / specificHeat);
        addTo(effective, cell, power);
    }
    for (const int cell : heatedCells_) {
        equation.addSu(cell, dissipation.values[cell] / specificHeat);
        addTo(effective, cell, dissipation.values[cell]);
        if (!settings_.allowSkyRadiation || !matrix.GetGrid().isSolidCell(cell))
            continue;
        const double own = equation.solutionValue(cell) + zeroCelsius;
        const auto perArea = static_cast<float>(skyCoefficient(matrix, cell, own, sky) / specificHeat);
        if (matrix.HasLinearSystem()) {
            matrix.AddSurfaceExchangeToSystem(cell, perArea, static_cast<float>(own), static_cast<float>(sky));
            continue;
        }
        const CellSources terms =
            matrix.SumSurfaceExchange(cell, perArea, static_cast<float>(own), static_cast<float>(sky));
        equation.addSources(cell, terms.coefficient, terms.source);
    }
}

/// The sunlit surface of a wall shares its heat between the air and the sky.
void SolarRadiation::addSkyBalances(Variable* effective)
{
    SolutionMatrix& matrix = *model_.GetSolutionMatrix();
    const EquationRef equation = matrix.CurrentEquation();
    const HalfCells halves(matrix);
    const double specificHeat = matrix.ReferenceSpecificHeat();
    const RadiantExchange sky =
        RadiantExchange::with(settings_.skyTemperature + zeroCelsius, settings_.allowSkyRadiation ? 1 : 0);
    for (auto& [wall, face, intoModel] : skyFaces_) {
        intoModel = 0;
        if (wall->isRadiatingFace(face.position))
            continue;
        const double air = equation.solutionValue(face.cell) + zeroCelsius;
        const double film = specificHeat * filmConductance(halves, *wall, face, air - zeroCelsius);
        SurfaceBalance surface{sky, 0, wall->faceSolarDataA[face.position] / face.area};
        surface.tie(film, air);
        const double kelvin = radiationSurfaceTemperature(surface, air);
        const double heat = face.area * film * (kelvin - air);
        const double slope = face.area * film * sky.slope(kelvin) / surface.slope(kelvin);
        equation.addSources(face.cell, slope / specificHeat, heat / specificHeat);
        addTo(effective, face.cell, heat);
        // Into the model through the wall, kept as the heat that runs towards the face's low cell: the air's share of
        // the sunlight less all of it, which the solar gain counts.
        intoModel = heat - wall->faceSolarDataA[face.position];
        wall->faceValues[face.position] = static_cast<float>(-face.sign * intoModel);
    }
}

// ---- Reports

void SolarRadiation::updateRegionSolarTotals(const RadiationSurfaces& radiating) const
{
    if (!isActive() || !dissipation.hasField())
        return;
    const std::vector<VolumeRegion*>& solids = model_.GetRegionCntrl().type1MaterialRegions;
    std::vector<double> totals;
    for (const VolumeRegion* solid : solids) {
        double& total = totals.emplace_back();
        for (int i = 0; i < solid->size(); ++i)
            if (!solid->grid->isHaloCell(solid->cells[i]) && (solid->cellFlags.empty() || solid->cellFlags[i]))
                total += dissipation.values[solid->cells[i]];
    }
    Mpi::sumEach(totals);
    for (std::size_t i = 0; i < solids.size(); ++i)
        solids[i]->monitor.values[Monitor::SolarDissipation] = static_cast<float>(totals[i]);
    if (radiatesToSky())
        updateSkyExchange(radiating);
}

/// The object's items of absorbed and emitted radiation take what its sunlit faces gain from the sky and lose to it,
/// W: those of its solid cells as `addCellSources` gives them the exchange, those of a hollow body as `addSkyBalances`
/// balances them, and those that the heat radiation balances. That heat leaves the model there, and the object reports
/// it. The faces on the edge of the domain are the walls', which report theirs.
void SolarRadiation::updateSkyExchange(const RadiationSurfaces& radiating) const
{
    const Variable* temperature = model_.GetVariableCntrl().temperature();
    if (!temperature || !temperature->hasField())
        return;
    const RegionCntrl& regions = model_.GetRegionCntrl();
    const SolutionMatrix& matrix = *model_.GetSolutionMatrix();
    const ComputationalGrid& grid = matrix.GetGrid();
    const CompositeRegion& top = regions.topRegion();
    // The object that a region belongs to: the member of the top region that holds it, where that is a composite.
    const auto objectOf = [&](Region* region) -> const Region* {
        while (region && region->parent != &top)
            region = region->parent;
        return region && region->asComposite() ? region : nullptr;
    };
    // Gained and lost, by the index of the object; a layout that every process shares, for one reduction.
    std::vector<double> exchange(2 * regions.allRegions.size());
    const auto add = [&](Region* part, double heat) {
        if (const Region* object = objectOf(part))
            exchange[2 * object->index + (heat > 0 ? 0 : 1)] += std::abs(heat);
    };
    const double sky = settings_.skyTemperature + zeroCelsius;
    for (VolumeRegion* solid : regions.type1MaterialRegions)
        for (int i = 0; i < solid->size(); ++i) {
            const int cell = solid->cells[i];
            if (grid.isHaloCell(cell) || !(solid->cellFlags.empty() || solid->cellFlags[i]) ||
                dissipation.values[cell] == 0 || grid.isDummyCell(cell) || !grid.isSolidCell(cell))
                continue;
            const double own = temperature->value(cell) + zeroCelsius;
            const auto perArea = static_cast<float>(skyCoefficient(matrix, cell, own, sky));
            add(solid,
                matrix.SumSurfaceExchange(cell, perArea, static_cast<float>(own), static_cast<float>(sky)).source);
        }
    for (const SkyFace& face : skyFaces_)
        if (face.face.owned && !grid.isBoundaryFaceOfCell(face.face.number, face.face.cell))
            add(face.wall, face.intoModel);
    Mpi::sumEach(exchange);
    for (const RadiationSurface& surface : radiating) // summed over the processes already
        if (surface.fromSky != 0)
            add(regions.region(surface.regionIndex), surface.fromSky);
    // The objects of the solids, and those whose faces gained or lost: the same on every process.
    std::vector<bool> exchanges(regions.allRegions.size());
    for (VolumeRegion* solid : regions.type1MaterialRegions)
        if (const Region* object = objectOf(solid))
            exchanges[object->index] = true;
    for (std::size_t i = 0; i < exchanges.size(); ++i)
        if (exchanges[i] || exchange[2 * i] != 0 || exchange[2 * i + 1] != 0) {
            Monitor& monitor = regions.allRegions[i]->monitor;
            monitor.values[Monitor::RadiationAbsorbed] = static_cast<float>(exchange[2 * i]);
            monitor.values[Monitor::RadiationEmitted] = static_cast<float>(exchange[2 * i + 1]);
        }
}

void SolarRadiation::writeSummary(const std::string& path) const
{
    constexpr int surfaceField = 1;
    const SolarStatistics& s = statistics_;
    const auto [x, y, z] = settings_.direction;
    FileSystem::Kvofstream(path) << "Solar Radiation Summary:\nIntensity= " << settings_.intensity
                                 << "\nDirection: " << x << "  " << y << "  " << z
                                 << "\nDissipated Energy= " << dissipatedEnergy << "\n\nSolution Type: "
                                 << (settings_.solutionType == surfaceField ? "SURFACE_FIELD" : "WHOLE_FIELD")
                                 << "\nNumber Of Rays= " << s.numberOfRays
                                 << "\nNumber Of Estimated Dissipation Faces= " << s.numberOfEstimatedDissipationFaces
                                 << "\nNumber Of Dissipation Faces= " << s.numberOfDissipationFaces
                                 << "\nSolution Time= "
                                 << s.rayTracingTime + s.correctionTime + s.boundaryDissipationTime
                                 << "\nRay Tracing Time= " << s.rayTracingTime
                                 << "\nCorrection Time= " << s.correctionTime
                                 << "\nBoundary Dissipation Calculation Time= " << s.boundaryDissipationTime << '\n';
}

} // namespace Ventrix
