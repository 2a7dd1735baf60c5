// The project's side of heat radiation, solar gain and thermal comfort.

#include "Foundation/FileSystem/File.h"
#include "Foundation/Streams/FileStreams.h"
#include "Ventrix/Attributes/Materials/Material.h"
#include "Ventrix/Grid/ComputationalGrid.h"
#include "Ventrix/Project/FeatureSettings.h"
#include "Ventrix/Project/Project.h"
#include "Ventrix/Radiation/FactorFiles.h"
#include "Ventrix/Radiation/Radiation.h"
#include "Ventrix/Radiation/RadiationProgress.h"
#include "Ventrix/Regions/RegionCntrl.h"
#include "Ventrix/Settings/BuildInfo.h"
#include "Ventrix/Store/ProjectFileHeader.h"
#include "Ventrix/Variables/VariableCntrl.h"

namespace Ventrix {

namespace {

/// Stored factors belong to the surfaces that they were worked out for. The radiation settings of the attributes are
/// compared as what shapes the factors: the same face regions, of as many faces each and alike transparent to heat
/// radiation, and the same emissivities of the blocked ones; an attribute changed in what radiation does not read
/// leaves the factors as good as they were, and so does not cost their working out again.
bool haveSameSurfaces(const Project& a, const Project& b)
{
    const auto surfaceOf = [](const FaceRegion* region) {
        const Material* material = region->attribute<Material>();
        return std::tuple(region->index, region->size(), material && material->transparentToHeatRadiation);
    };
    const auto emissivityOf = [](const SurfaceEmissivity& surface) {
        return std::pair(surface.region, surface.emissivity);
    };
    return std::ranges::equal(a.GetRegionCntrl().faceRegions, b.GetRegionCntrl().faceRegions, {}, surfaceOf,
                              surfaceOf) &&
           std::ranges::equal(a.GetListOfBlockedFaceRegions(), b.GetListOfBlockedFaceRegions(), {}, emissivityOf,
                              emissivityOf);
}

} // namespace

void Project::PrepareRadiationStores()
{
    const auto list = [&](auto& fields) {
        const bool listed = std::ranges::count(variableStores_, &fields) > 0;
        if (!fields.isActive()) {
            std::erase(variableStores_, &fields);
        } else if (!listed || fields.variables.front()->fieldSize() != grid_->cellCount()) {
            fields.createVariables(grid_->cellCount());
            if (!listed)
                addVariableStore(fields);
        }
    };
    list(radiation_->comfort);
    list(radiation_->solar);
}

RadiationProgress Project::radiationProgress()
{
    return RadiationProgress(progress_, [this] { return CheckForCancel(); });
}

void Project::InitHeatRadiation()
{
    RadiationProgress progress = radiationProgress();
    radiation_->heat.prepareExchangeFactors(progress);
}

void Project::InitSolarRadiation()
{
    RadiationProgress progress = radiationProgress();
    radiation_->solar.initialise(progress);
}

void Project::AddRadiationSources()
{
    radiation_->update();
}

void Project::SolveThermalComfort()
{
    RadiositySolver& comfort = radiation_->comfort;
    if (!comfort.isActive())
        return;
    std::ofstream log;
    if (features_->thermalComfort.solveForRadiosityTemperature) {
        log = FileSystem::Kvofstream(store_.getFileName("radiosityconvergence"));
        ProjectFileHeader{"Radiosity variable Convergence", 1}.write(log);
        log << '\n' << currentDateTimeText() << "\n\n";
        log << buildInfoText(settings_);
        log << '\n';
    }
    const SolarRadiation& solar = radiation_->solar;
    comfort.solve(solar.isActive() ? solar.directIrradiance.floatValues() : std::span<const float>(), log);
    comfort.writeFields(store_, steadyStep);
}

// ---- The heat that the faces radiate

// The radiative fluxes of the faces are kept only for an output that shows them (the stored heat fluxes, the
// convective coefficients), and read back only where a run writes them: a file that another run left belongs to its
// surfaces, not necessarily to these.
void Project::InitRegionRadHeatFluxFields()
{
    if (variables_->storeHeatFluxes || settings_.convectiveHtcOutput)
        radiation_->heat.checkSurfaceRegions();
}

void Project::WriteRegionRadHeatFluxFields(const std::string& path) const
{
    if (variables_->storeHeatFluxes && features_->heatRadiation.active)
        GetRegionCntrl().writeRegionRadiationFluxes(path);
}

void Project::ReadRegionRadHeatFluxFields(const std::string& path)
{
    if (variables_->storeHeatFluxes && features_->heatRadiation.active)
        GetRegionCntrl().readRegionRadiationFluxes(path);
}

// ---- Stored factors

bool Project::HasUnchangedRadiationSettings() const
{
    if (!features_->heatRadiation.active)
        return true;
    // A store that cannot be read holds nothing to reuse: the factors are worked out again.
    try {
        Project stored(store_);
        stored.ReadProject();
        if (!features_->heatRadiation.givesSameFactors(stored.features_->heatRadiation))
            return false;
        stored.ReadBoundaryData();
        return haveSameSurfaces(*this, stored);
    } catch (const std::runtime_error&) {
        return false;
    }
}

bool Project::HasCurrentAbsorptionFactorFile() const
{
    return !features_->heatRadiation.active || absorptionFactorFileIsCurrent(store_.getFileName("absorptionfactor"));
}

void Project::DeleteRadiationFactors() const
{
    for (const char* suffix : {"absorptionfactor", "viewfactor", "viewfactor.csv"})
        if (const std::string path = store_.getFileName(suffix);
            FileSystem::File::exists(path) && !FileSystem::File::remove(path))
            throw std::runtime_error("Cannot remove the outdated radiation factors " + path + "\n");
}

} // namespace Ventrix
