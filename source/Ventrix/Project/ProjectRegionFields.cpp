#include "Foundation/FileSystem/File.h"
#include "Foundation/Streams/FileStreams.h"
#include "Foundation/Streams/Lines.h"
#include "Foundation/Text/LineScanner.h"
#include "Foundation/Zip/OutputFile.h"
#include "Ventrix/Matrix/SolutionMatrix.h"
#include "Ventrix/Project/FeatureSettings.h"
#include "Ventrix/Project/Project.h"
#include "Ventrix/Regions/RegionCntrl.h"
#include "Ventrix/Regions/VolumeRegion.h"
#include "Ventrix/Store/ProjectFileHeader.h"
#include "Ventrix/Variables/Temperature.h"
#include "Ventrix/Variables/VariableCntrl.h"

namespace Ventrix {

// ---- Temperatures

bool Project::keepsRegionTemperatures() const
{
    return (settings_.surfaceTemperatureFromInitialCellValue || settings_.monitorThermalData) &&
           variables_->temperature();
}

void Project::WriteRegionTemperatureFields(const std::string& path) const
{
    if (keepsRegionTemperatures())
        regions_->writeRegionTemperatures(path);
}

bool Project::ReadRegionTemperatureFields(const std::string& path)
{
    if (!keepsRegionTemperatures())
        return false;
    if (!regions_->readRegionTemperatures(path))
        regions_->seedRegionTemperaturesFromField(*variables_->temperature());
    return true;
}

void Project::DeleteRegionTemperatureFields() const
{
    FileSystem::File::remove(store_.getRegTemperatureFileName());
}

// ---- Heat fluxes

bool Project::keepsThinSolidHeatFluxes() const
{
    const bool relaxed = settings_.useThinSolidHeatFluxRelaxation;
    return (features_->heatRadiation.active || relaxed) && regions_->regionValueCount(relaxed) > 0;
}

void Project::InitRegionHeatFluxFields()
{
    if (settings_.monitorThermalData)
        regions_->resetRegionHeatFluxes();
    else
        regions_->resetThinSolidHeatFluxes();
}

void Project::WriteRegionHeatFluxFields(const std::string& path) const
{
    const bool stored = variables_->storeHeatFluxes;
    if ((variables_->temperature() && settings_.monitorThermalData && stored) || keepsThinSolidHeatFluxes())
        regions_->writeRegionHeatFluxes(
            path, {.includeAll = settings_.useThinSolidHeatFluxRelaxation, .withBlocked = stored});
}

void Project::ReadRegionHeatFluxFields(const std::string& path)
{
    if (variables_->temperature() && settings_.monitorThermalData &&
        (variables_->storeHeatFluxes || keepsThinSolidHeatFluxes()))
        regions_->readRegionHeatFluxes(path);
}

// ---- What the resistor networks exchange with the air

void Project::WriteRegionBndrySrcFields(const std::string& path) const
{
    if (features_->resistorNetworks.isUnlinked())
        regions_->writeRegionBoundarySources(path);
}

void Project::ReadRegionBndrySrcFields(const std::string& path)
{
    if (features_->resistorNetworks.isUnlinked())
        regions_->readRegionBoundarySources(path);
}

// ---- Anisotropic conduction

bool Project::relaxesAnisotropicCorrection() const
{
    return settings_.applyAnisotropicCorrection == 1 && settings_.anisotropicCorrectionRelaxation < 1;
}

void Project::AllocateRegionAnisotropicCorrectionFields()
{
    if (!relaxesAnisotropicCorrection() || !matrix_)
        return;
    for (VolumeRegion* region : regions_->anisotropicConductivityRegions) {
        const auto faceCounts = matrix_->CountCellFacesByAxis(region->cells);
        for (std::size_t axis = 0; axis < faceCounts.size(); ++axis) {
            auto& corrections = region->directionLists[axis];
            corrections.resize(region->cells.size());
            for (std::size_t i = 0; i < corrections.size(); ++i)
                corrections[i].resize(faceCounts[axis][i]);
        }
    }
}

void Project::WriteRegionAnisotropicCorrectionFields(const std::string& path) const
{
    regions_->writeAnisotropicCorrection(path);
}

void Project::WriteRegionAnisotropicCorrectionFields() const
{
    if (relaxesAnisotropicCorrection())
        WriteRegionAnisotropicCorrectionFields(store_.getRegAnisotropicCorrectionFileName());
}

bool Project::ReadRegionAnisotropicCorrectionFields(const std::string& path)
{
    return regions_->readAnisotropicCorrection(path);
}

bool Project::ReadRegionAnisotropicCorrectionFields()
{
    return relaxesAnisotropicCorrection() &&
           ReadRegionAnisotropicCorrectionFields(store_.getRegAnisotropicCorrectionFileName());
}

// ---- Data of the model, which every project keeps

void Project::WriteRegionEnvironmentFields(const std::string& path) const
{
    regions_->writeRegionEnvironmentFields(path);
}

bool Project::ReadRegionEnvironmentFields(const std::string& path)
{
    return regions_->readRegionEnvironmentFields(path, *this);
}

void Project::WriteCompositeMaterialRegionFields(const std::string& path) const
{
    regions_->writeRegionFields(path);
}

void Project::WriteCompositeMaterialRegionFields() const
{
    WriteCompositeMaterialRegionFields(store_.getCompositeMatRegFieldsFileName());
}

bool Project::ReadCompositeMaterialRegionFields(const std::string& path)
{
    return regions_->readCompositeMaterialRegionFields(path);
}

bool Project::ReadCompositeMaterialRegionFields()
{
    return ReadCompositeMaterialRegionFields(store_.getCompositeMatRegFieldsFileName());
}

void Project::WriteMaterialNormalRegionFields(const std::string& path) const
{
    regions_->writeMaterialNormals(path);
}

void Project::WriteMaterialNormalRegionFields() const
{
    WriteMaterialNormalRegionFields(store_.getMaterialNormalFieldsFileName());
}

bool Project::ReadMaterialNormalRegionFields(const std::string& path)
{
    return regions_->readMaterialNormals(path);
}

bool Project::ReadMaterialNormalRegionFields()
{
    return ReadMaterialNormalRegionFields(store_.getMaterialNormalFieldsFileName());
}

/// Written aside and renamed, as the store's other model files: a full disk must not leave half a list behind.
void Project::WriteBoundaryFieldObjectsToStore(const ProjectStore& store) const
{
    if (boundaryFields_.empty())
        return;
    FileSystem::OutputFile file(store.getFileName("boundaryfields"));
    file << "BoundaryFieldObjects " << boundaryFields_.size() << '\n';
    for (const BoundaryFields& object : boundaryFields_)
        object.write(file);
    file.commit();
}

void Project::ReadBoundaryFieldObjects()
{
    FileSystem::Kvifstream file(store_.getFileName("boundaryfields"));
    if (!file)
        return;
    int count = 0;
    if (Utilities::scanLine(CustomStreams::readLine(file), Utilities::anyWord, count) < 2)
        throw std::runtime_error("Error reading number of boundary objects!\n");
    for (int i = 0; i < count; ++i) {
        BoundaryFields object;
        object.read(file);
        boundaryFields_.push_back(std::move(object));
    }
}

// ---- Files of the optional models

void Project::DeleteJouleHeatingFiles() const
{
    for (const char* suffix : {"jouleheatingfields", "jouleheatingboundaries", "jouleheatingconvergence"})
        FileSystem::File::remove(store_.getFileName(suffix));
}

} // namespace Ventrix
