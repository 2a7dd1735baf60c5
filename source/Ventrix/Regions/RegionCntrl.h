#pragma once

#include "Ventrix/Regions/CompositeRegion.h"
#include "Ventrix/Regions/FaceRegion.h"
#include "Ventrix/Regions/VolumeRegion.h"

#include <functional>
#include <map>

namespace Ventrix {

class AttributeContext;
class HybridCellRegion;
class Sensor;

/// The regions sorted by their class and attributes, in the order of the tree unless noted. Every pass of the solver
/// over the regions with some property walks one of these lists; they are the same on every process.
struct RegionLists {
    std::vector<FaceRegion*> faceRegions;
    std::vector<VolumeRegion*> volumeRegions;
    std::vector<CompositeRegion*> compositeRegions;
    std::vector<HybridCellRegion*> hybridCellRegions;
    std::vector<Region*> monitoredRegions;
    std::vector<Region*> sensorRegions;
    /// Flow boundaries, and resistances that generate no turbulence.
    std::vector<Region*> turbulenceBoundaryRegions;
    std::vector<Region*> heatTransferRegions;   ///< solids and faces with a heat transfer option
    std::vector<Region*> coolingNetworkRegions; ///< by network

    std::vector<FaceRegion*> frictionFaceRegions;
    std::vector<FaceRegion*> faceResistanceRegions;
    std::vector<FaceRegion*> flowResistanceFaceRegions; ///< resistances that also turn the flow
    std::vector<FaceRegion*> thermalResistanceFaceRegions;
    std::vector<FaceRegion*> correctedThermalResistanceFaceRegions; ///< with the anisotropic correction
    std::vector<FaceRegion*> blockedFaceRegions;                    ///< blockages that are no flow boundaries
    std::vector<FaceRegion*> outsideBlockedFaceRegions;
    std::vector<FaceRegion*> fixedFlowFaceRegions; ///< fixed flows and fixed pressures
    std::vector<FaceRegion*> negativeFixFlowFaceRegions;
    std::vector<FaceRegion*> electricalFaceRegions;
    std::vector<FaceRegion*> electricalResistanceFaceRegions;
    std::vector<FaceRegion*> flowNetworkFaceRegions; ///< by network
    std::vector<FaceRegion*> environmentOnlyFaceRegions;

    std::vector<VolumeRegion*> plainVolumeRegions;      ///< no material, heat, resistance or concentration source
    std::vector<VolumeRegion*> resistanceVolumeRegions; ///< a resistance and no material
    std::vector<VolumeRegion*> type1MaterialRegions;    ///< the solids
    std::vector<VolumeRegion*> anisotropicConductivityRegions;
    std::vector<VolumeRegion*> compositeMaterialRegions;
    std::vector<VolumeRegion*> materialNormalRegions;

    std::vector<CompositeRegion*> heatedCompositeRegions; ///< heat and no modelling level
    std::vector<CompositeRegion*> heatedThinSolidRegions;
    std::vector<CompositeRegion*> thinSolidRegions; ///< those without heat
    std::vector<CompositeRegion*> twoResistorRegions;
    std::vector<CompositeRegion*> genericResistorRegions;
    std::vector<CompositeRegion*> compactHeatSinkRegions;
};

/// Which face regions take part in a transfer of heat fluxes.
struct HeatFluxSelection {
    bool includeAll = false;  ///< every thin solid, not only those that radiate
    bool withBlocked = false; ///< also the blocked and the environment-only faces
};

/// A surface that radiates.
struct SurfaceEmissivity {
    int region = -1;
    float emissivity = 1;
};

/// Owns the tree of regions, numbers them, sorts them into lists, and reads and writes their files.
///
/// To make regions in code: add members to `topRegion()`, attach their attributes, then call `numberRegions`,
/// `setGrid`, `rebuildRegionLists` and `updateRegionSizes`.
class RegionCntrl : public RegionLists {
public:
    using SensorFilter = std::function<bool(const Sensor&)>;

    RegionCntrl();
    ~RegionCntrl();

    std::vector<Region*> allRegions; ///< the top region first, then depth first; indexed by `Region::index`
    std::vector<FaceRegion*> gridBoundaryFaceRegions; ///< numbered on from `allRegions`
    std::map<RegionId, std::vector<int>> regionsById;
    std::vector<FaceRegion*> faceNormalRegions; ///< filled with the area fraction file
    std::vector<Region*> matrixRegions;         ///< filled by the solution matrix

    // The tree

    CompositeRegion& topRegion() const { return *topRegion_; }
    void replaceTopRegion(std::unique_ptr<CompositeRegion> top);
    void numberRegions();
    void rebuildRegionLists();
    /// Gives every region the grid and every face region its cell numbers. Throws when an item is not of that grid.
    void setGrid(ComputationalGrid& grid);
    /// `CountActiveItems` and `UpdateGeometry` of every region, in one reduction. Collective.
    void updateRegionSizes();

    /// Null for a number that names no region.
    Region* region(int number) const;
    /// "None" for such a number.
    std::string regionName(int number) const;
    /// The first region of a model object, or -1.
    int findRegionIndex(const RegionId& id) const;
    /// The face regions of an object, or the face region itself.
    std::vector<FaceRegion*> faceRegionsOf(int number, bool all) const;
    std::vector<SurfaceEmissivity> blockedFaceRegionList() const;
    std::vector<Region*> jouleHeatingRegionList() const;

    // Passes

    void applyToMatrix(SolutionMatrix& matrix, bool skipInternalParts);
    void recordMonitorHistory(bool skipInternalParts);
    /// Collective.
    void updateSensors(const SensorFilter& filter);
    void updateAndRecordSensors(const SensorFilter& filter);
    /// Lets the fixed flows, and the regions coupled to them, claim their faces.
    void updateRegionFaceLists(BitSet& claimedFaces);
    /// Whether the region's coupling names a face region with a fixed flow.
    bool isCoupledToFixFlow(const Region& region) const;

    /// Writes a value into a cell field at the cells of every listed region.
    template <class Regions>
    static void applyToAllRegions(float value, std::span<float> field, const Regions& regions)
    {
        for (const Region* listed : regions)
            listed->SetFieldValue(value, field);
    }

    // Thermal data of the faces

    void initRegionTemperatures(float temperature);
    void resetRegionHeatFluxes();
    void resetThinSolidHeatFluxes();
    /// No program calls this, nor the scatter and gather of heat fluxes below: the decomposition carries the faces'
    /// data with the regions that it cuts for each rank and merges back (Decomposition/DomainRegions.cpp).
    void resetBoundarySources();
    /// Gives every blocked face the temperature of its cell.
    void seedRegionTemperaturesFromField(const Variable& temperature);
    /// The same from plain cell temperatures. No program calls it: a variable answers for either of its stores, so the
    /// project seeds through the form above.
    void seedRegionTemperaturesFromValues(std::span<const float> cellTemperatures);
    void storePreviousRegionTemperatures();
    /// Copies the heat fluxes from a face field, for the faces that lie on `side` (0 low, 1 high) of their cell.
    void scatterRegionHeatFluxes(std::span<const float> faceField, int side, HeatFluxSelection selection);
    void gatherRegionHeatFluxes(std::span<float> faceField, int side, HeatFluxSelection selection) const;
    /// Turns the thermal and electrical resistances given for whole objects into values per area.
    void distributeObjectResistances();

    // Files. A writer throws when it fails, and then leaves an older file as it was. A reader of a field file returns
    // false when the file is missing, cut short or does not fit the regions.

    void writeRegionsText(const std::string& path) const;
    void readRegionsText(const std::string& path);
    void writeRegionsBinary(const std::string& path) const;
    void readRegionsBinary(const std::string& path);
    void writeBoundaries(const std::string& path, bool zipped) const;

    void writeRegionTemperatures(const std::string& path) const;
    bool readRegionTemperatures(const std::string& path);
    void writeRegionHeatFluxes(const std::string& path, HeatFluxSelection selection) const;
    bool readRegionHeatFluxes(const std::string& path);
    /// For the regions that have them.
    void writeRegionRadiationFluxes(const std::string& path) const;
    bool readRegionRadiationFluxes(const std::string& path);
    /// The number of thin-solid sides in the heat flux file.
    int regionValueCount(bool includeAll) const;
    void writeRegionBoundarySources(const std::string& path) const;
    bool readRegionBoundarySources(const std::string& path);
    /// No program calls it: the writer and the reader count the same list as they walk it.
    int boundarySourceValueCount() const;
    void writeRegionEnvironmentFields(const std::string& path) const;
    bool readRegionEnvironmentFields(const std::string& path, const AttributeContext& attributes);
    void writeRegionFields(const std::string& path) const;
    bool readCompositeMaterialRegionFields(const std::string& path);
    void writeMaterialNormals(const std::string& path) const;
    bool readMaterialNormals(const std::string& path);
    void writeAnisotropicCorrection(const std::string& path) const;
    bool readAnisotropicCorrection(const std::string& path);
    void writeOpenAreaFractions(const std::string& path) const;
    /// Stops at a record that does not fit the regions, and throws at one that is cut short.
    void readOpenAreaFractions(const std::string& path);
    void writeAreaFractions(const std::string& path);
    bool readAreaFractions(const std::string& path);

    /// The faces of the resistor networks' nodes, each with its position among its object's members.
    std::vector<std::pair<int, FaceRegion*>> resistorNetworkFaces() const;

private:
    std::vector<FaceRegion*> thinSolidSides(bool includeAll) const;
    std::vector<FaceRegion*> blockedAndEnvironmentFaces() const;
    std::vector<FaceRegion*> heatFluxRegions(HeatFluxSelection selection) const;

    std::unique_ptr<CompositeRegion> topRegion_;
};

} // namespace Ventrix
