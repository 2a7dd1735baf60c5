#include "Ventrix/Radiation/HeatRadiation.h"

#include "Foundation/FileSystem/File.h"
#include "Foundation/Streams/FileStreams.h"
#include "Foundation/Zip/OutputFile.h"
#include "Ventrix/LinearSolvers/Gpu/GpuDevice.h"
#include "Ventrix/Matrix/SolutionMatrix.h"
#include "Ventrix/ModelContext.h"
#include "Ventrix/Parallel/Mpi.h"
#include "Ventrix/Radiation/AbsorptionFactorCalculator.h"
#include "Ventrix/Radiation/FactorFiles.h"
#include "Ventrix/Radiation/HeatRadiationSettings.h"
#include "Ventrix/Radiation/RadiationGeometryBuilder.h"
#include "Ventrix/Radiation/RadiationProgress.h"
#include "Ventrix/Radiation/RadiativeCoupling.h"
#include "Ventrix/Radiation/SurfaceSelection.h"
#include "Ventrix/Regions/RegionCntrl.h"
#include "Ventrix/Store/ProjectStore.h"
#include "Ventrix/Store/Timings.h"

#include <optional>

namespace Ventrix {

namespace File = FileSystem::File;

namespace {

constexpr std::string_view viewFactorSuffix = "viewfactor", absorptionFactorSuffix = "absorptionfactor";

template <class Step>
double secondsOf(Step step)
{
    const ProfilerTimer timer;
    step();
    return timer.elapsedSeconds();
}

/// Without `viewFactorSeconds` the view factors were read, and the earlier run's time for them stays.
void recordTimings(const std::string& path, std::optional<double> viewFactorSeconds, double absorptionSeconds)
{
    Timings timings;
    FileSystem::Kvifstream earlier(path);
    timings.Read(earlier);
    if (viewFactorSeconds)
        timings.AddTiming("RadiationViewFactors", *viewFactorSeconds);
    timings.AddTiming("RadiationAbsorptionFactors", absorptionSeconds);
    FileSystem::OutputFile file(path);
    timings.Write(file);
    file.commit();
}

} // namespace

HeatRadiation::HeatRadiation(ModelContext& model, const HeatRadiationSettings& settings)
    : model_(model), settings_(settings)
{
    statistics_.projectName = "Heat Radiation CPU Statistics:";
}

HeatRadiation::~HeatRadiation() = default;

bool HeatRadiation::isFull() const
{
    return settings_.active && !settings_.simplified;
}

std::string HeatRadiation::sharedFileName(std::string_view suffix) const
{
    return model_.GetStore().parentStore().getFileName(suffix);
}

FaceRegion& HeatRadiation::faceRegion(int index) const
{
    Region* region = model_.GetRegionCntrl().region(index);
    if (!region || !region->asFace())
        throw std::runtime_error("Inconsistent surface radiation regions!\n");
    return *region->asFace();
}

void HeatRadiation::clearSurfaces()
{
    coupling_.reset();
    surfaces_.clear();
    numberSurfaceRegions();
}

void HeatRadiation::numberSurfaceRegions()
{
    for (FaceRegion* region : model_.GetRegionCntrl().faceRegions) {
        region->radiationSurfaceIndex = -1;
        region->radiationFaceFlags.clear();
        region->radiantExchange = {};
    }
    for (int position = 0; const RadiationSurface& surface : surfaces_)
        faceRegion(surface.regionIndex).radiationSurfaceIndex = position++;
}

void HeatRadiation::checkThinObjectRegions() const
{
    for (const RadiationSurface& surface : surfaces_) {
        const FaceRegion& region = faceRegion(surface.regionIndex);
        if (!region.parent || !region.parent->IsThinSolid())
            continue;
        if (const ThinSolidFaces faces = region.parent->GetThinSolidFaces();
            &region != faces.first && &region != faces.second)
            throw std::runtime_error("Inconsistent radiation regions for thin object: " + region.parent->name + "!\n");
    }
}

bool HeatRadiation::readStoredFactors()
{
    const std::string path = sharedFileName(settings_.simplified ? viewFactorSuffix : absorptionFactorSuffix);
    if (!settings_.active || !File::exists(path))
        return false;
    coupling_.reset();
    if (settings_.simplified) {
        surfaces_ = readViewFactors(path, static_cast<int>(model_.GetRegionCntrl().allRegions.size()));
        for (const RadiationSurface& surface : surfaces_)
            for (const auto [region, factor] : surface.viewFactors)
                faceRegion(region);
    } else {
        surfaces_ =
            (settings_.debug ? readAbsorptionFactorsText : readAbsorptionFactorsBinary)(path, settings_.pruningFactor);
    }
    numberSurfaceRegions();
    return true;
}

void HeatRadiation::prepareExchangeFactors(RadiationProgress& progress)
{
    clearSurfaces();
    if (!settings_.active)
        return;
    if (!(model_.GetSolutionMatrix()->ReferenceSpecificHeat() > 0))
        throw std::runtime_error("Heat radiation needs a fluid with a specific heat!\n");
    statistics_.entries.clear();
    if (!readStoredFactors()) {
        if (Mpi::isParallel())
            throw std::runtime_error("The radiation factors have not been prepared for the parallel run!\n");
        calculateFactors(progress);
    }
    if (progress.wasCancelled())
        return clearSurfaces();
    if (settings_.simplified)
        return;
    checkThinObjectRegions();
    if (settings_.storeSurfaceRadiation)
        writeSurfaceRadiation();
    // Also when the stored factors were taken: the report then gains a block without entries.
    statistics_.appendEntries(model_.GetStore().getFileName("radsurfaces"));
}

void HeatRadiation::calculateFactors(RadiationProgress& progress)
{
    const std::string stored = sharedFileName(viewFactorSuffix);
    std::optional<double> viewFactorSeconds;
    if (File::exists(stored))
        surfaces_ = readViewFactors(stored);
    else
        viewFactorSeconds = secondsOf([&] { calculateViewFactors(progress); });
    numberSurfaceRegions();
    if (settings_.simplified || progress.wasCancelled())
        return;
    // The time of the absorption factors leaves out the reading of stored view factors.
    const double absorptionSeconds = secondsOf([&] { calculateAbsorptionFactors(progress); });
    if (progress.wasCancelled())
        return;
    recordTimings(model_.GetStore().getFileName("timings"), viewFactorSeconds, absorptionSeconds);
}

void HeatRadiation::calculateViewFactors(RadiationProgress& progress)
{
    const ProfilerTimer preparing;
    const RegionCntrl& regions = model_.GetRegionCntrl();
    auto [selected, scene] = buildRadiationSurfaces(regions, settings_);
    surfaces_ = std::move(selected);
    numberSurfaceRegions();
    writeCalculationSettings();
    RayTracing::RayTracerGeometry geometry;
    if (isFull() && (settings_.useGeometricalOutline || settings_.radiationMethod == RadiationMethod::RayTracing)) {
        geometry = prepareRadiationGeometry(model_, settings_, scene, surfaces_, progress);
        scene.geometry = &geometry;
    }
    if (progress.wasCancelled())
        return;
    statistics_.addEntry("Prepare Geometry", preparing.elapsedSeconds());

    const ProfilerTimer calculating;
    const auto calculator = ViewFactorCalculator::create(settings_);
    if (settings_.simplified)
        viewFromCentres(surfaces_, scene, settings_, progress);
    else
        calculator->calculate(surfaces_, scene, progress);
    if (progress.wasCancelled())
        return;
    const RegionNames nameOf = [&](int index) { return regions.regionName(index); };
    if (isFull()) {
        constexpr double smallestListed = 0.001;
        if (settings_.debug)
            writeViewFactorsCsv(model_.GetStore().getFileName("viewfactor.csv"), surfaces_, nameOf, smallestListed);
        if (settings_.useViewFactorAdjustment)
            adjustViewFactors(surfaces_);
        removeUnseenSurfaces(surfaces_);
    }
    statistics_.addEntry("View Factor", calculating.elapsedSeconds());

    statistics_.addEntry("Writing Radiation Surfaces", secondsOf([&] { writeSurfaceCounts(*calculator); }));
    const ProfilerTimer writing;
    if (settings_.simplified || settings_.debug)
        writeViewFactors(sharedFileName(viewFactorSuffix), surfaces_, nameOf, {settings_.simplified, settings_.debug});
    statistics_.addEntry("Writing View Factors", writing.elapsedSeconds());
}

void HeatRadiation::calculateAbsorptionFactors(RadiationProgress& progress)
{
    const double freeDeviceBytes = settings_.useGpuAbsorptionFactor ? 1e9 * getFreeDeviceMemoryGB() : 0;
    if (settings_.useGpuAbsorptionFactor && freeDeviceBytes == 0)
        progress.message("No CUDA device is available. The absorption factors are calculated on the processor.");
    const auto calculator = createAbsorptionFactorCalculator(settings_, surfaces_.size(), freeDeviceBytes);
    calculator->calculate(surfaces_, progress, statistics_);
    writeAbsorptionFactorProfile(*calculator);
    if (progress.wasCancelled())
        return;
    const auto write = settings_.debug ? writeAbsorptionFactorsText : writeAbsorptionFactorsBinary;
    statistics_.addEntry("Writing Absorption Factor",
                         secondsOf([&] { write(sharedFileName(absorptionFactorSuffix), surfaces_); }));
    for (RadiationSurface& surface : surfaces_)
        surface.viewFactors = {};
}

void HeatRadiation::applyRadiation(bool addToEquation)
{
    if (!settings_.active || surfaces_.empty())
        return;
    if (!coupling_)
        coupling_ =
            (settings_.simplified ? makeSimplifiedCoupling : makeFullCoupling)(*model_.GetSolutionMatrix(), surfaces_);
    coupling_->apply(addToEquation);
}

} // namespace Ventrix
