// The report on the surfaces, and the results of the heat radiation.

#include "Foundation/Streams/BinaryIO.h"
#include "Foundation/Streams/FileStreams.h"
#include "Foundation/Zip/OutputFile.h"
#include "Ventrix/Grid/ComputationalGrid.h"
#include "Ventrix/ModelContext.h"
#include "Ventrix/Radiation/AbsorptionFactorCalculator.h"
#include "Ventrix/Radiation/HeatRadiation.h"
#include "Ventrix/Radiation/HeatRadiationSettings.h"
#include "Ventrix/Radiation/ViewFactorCalculator.h"
#include "Ventrix/Regions/RegionCntrl.h"
#include "Ventrix/Store/ProjectStore.h"

namespace Ventrix {

using namespace CustomStreams;
using FileSystem::Kvofstream;

namespace {

std::string reportFileName(const ModelContext& model)
{
    return model.GetStore().getFileName("radsurfaces");
}

/// Null at the end of the file, and for a number that names no face region.
FaceRegion* readFaceRegion(std::istream& in, const RegionCntrl& regions)
{
    std::int32_t index = -1;
    Region* region = readBinary(in, index) ? regions.region(index) : nullptr;
    return region ? region->asFace() : nullptr;
}

template <class List>
void writeCount(std::ostream& out, const List& list)
{
    writeBinary(out, static_cast<std::int32_t>(list.size()));
}

/// Leaves `values` alone unless the file has `size` of them.
bool readValues(std::istream& in, std::vector<float>& values, int size)
{
    std::int32_t count = -1;
    std::vector<float> stored;
    if (!readBinary(in, count) || count != size || !readBinaryArray(in, stored, count))
        return false;
    values = std::move(stored);
    return true;
}

} // namespace

// ---- The report

/// The view factors are found on the processor by either method, so the report says "with CPU" and names no GPU.
void HeatRadiation::writeCalculationSettings() const
{
    const HeatRadiationSettings defaults;
    const bool usesRays = isFull() && settings_.radiationMethod == RadiationMethod::RayTracing;
    const HeatRadiationSettings& rays = usesRays ? settings_ : defaults;
    Kvofstream(reportFileName(model_)) << "Calculation Settings:\nObject Polygon Subdivision= "
                                       << settings_.polygonRefinement
                                       << "\nHemisphere Base Size= " << settings_.hemisphereBaseSize
                                       << "\nSurface Refinement Level= " << settings_.surfaceRefinementLevel
                                       << "\nMinimum Area Threshold= " << settings_.minimumAreaThreshold
                                       << "\nRequested Total Number Of Samples= " << rays.requestedSamples
                                       << "\nMinimum Samples Per Triangle= " << rays.minimumSamplesPerTriangle
                                       << "\nNumber Of Rays Per Sample= " << rays.raysPerSample
                                       << "\nUseGeometricalOutline= "
                                       << (settings_.useGeometricalOutline ? "Yes" : "No") << "\nUsing "
                                       << (usesRays ? "RayTracing" : "Hemisphere")
                                       << " with CPU\n\nTotal Unadjusted Number Of Surfaces= " << surfaces_.size()
                                       << '\n';
}

void HeatRadiation::writeSurfaceCounts(const ViewFactorCalculator& calculator) const
{
    Kvofstream file(reportFileName(model_), std::ios::app);
    if (!file)
        throw std::runtime_error("Failed to open output file for radiation surfaces!\n");
    std::map<int, int> counts;
    for (const RadiationSurface& surface : surfaces_)
        if (const CompositeRegion* object = faceRegion(surface.regionIndex).parent)
            ++counts[object->index];
    file << "Total Number Of Surfaces= " << surfaces_.size() << '\n';
    for (const auto& [object, count] : counts)
        file << "Object= " << model_.GetRegionCntrl().regionName(object) << "  Number Of Surfaces= " << count << '\n';
    calculator.writeInfo(file);
}

void HeatRadiation::writeAbsorptionFactorProfile(const IAbsorptionFactorCalculator& calculator) const
{
    Kvofstream file(reportFileName(model_), std::ios::app);
    calculator.writeProfile(file << "\n\nAbsorption Factor\n");
}

// ---- Where the surfaces are

void HeatRadiation::writeSurfaceRadiation()
{
    const ComputationalGrid& grid = *model_.GetComputationalGridPtr();
    surfaceRadiation.resize(grid.cellCount());
    FileSystem::OutputFile file(model_.GetStore().getFileName("surfacerad"));
    if (!file)
        throw std::runtime_error("Failed to open output file for surface radiation!\n");
    writeCount(file, surfaces_);
    for (const RadiationSurface& surface : surfaces_) {
        writeBinary(file, surface.regionIndex);
        for (const int cell : faceRegion(surface.regionIndex).cells)
            if (grid.isFlowCell(cell))
                surfaceRadiation.values[cell] = 1;
    }
    writeCount(file, surfaceRadiation.values);
    writeBinaryArray(file, surfaceRadiation.values);
    file.commit();
}

void HeatRadiation::readSurfaceRadiation()
{
    if (!settings_.active || !settings_.storeSurfaceRadiation)
        return;
    surfaceRadiation.resize(model_.GetComputationalGridPtr()->cellCount());
    FileSystem::KvifstreamBinary file(model_.GetStore().getFileName("surfacerad"));
    std::int32_t count = 0;
    if (!readBinary(file, count))
        return;
    for (int position = 0; position < count; ++position) {
        FaceRegion* region = readFaceRegion(file, model_.GetRegionCntrl());
        if (!region)
            return;
        region->radiationSurfaceIndex = position;
    }
    readValues(file, surfaceRadiation.values, surfaceRadiation.fieldSize());
}

// ---- The heat that each face radiates, W

void HeatRadiation::checkSurfaceRegions()
{
    if (isFull())
        for (const RadiationSurface& surface : surfaces_)
            faceRegion(surface.regionIndex).AllocateFaceRadiationValues();
}

void HeatRadiation::fillRadiationSurfaceHeatFlux()
{
    if (!isFull())
        return;
    const ComputationalGrid& grid = *model_.GetComputationalGridPtr();
    radiationSurfaceHeatFlux.resize(grid.cellCount());
    for (const FaceRegion* region : model_.GetRegionCntrl().blockedFaceRegions)
        for (std::size_t i = 0; i < region->faceRadiationValues.size(); ++i) {
            const float flux = region->faceRadiationValues[i] / grid.faceArea(region->faces[i]);
            if (float& largest = radiationSurfaceHeatFlux.values[region->cells[i]]; std::abs(flux) > std::abs(largest))
                largest = flux;
        }
    radiationSurfaceHeatFlux.updateFieldStatistics(true);
}

} // namespace Ventrix
