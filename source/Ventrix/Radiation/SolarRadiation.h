#pragma once

#include "Ventrix/Radiation/RadiatingFaces.h"
#include "Ventrix/Radiation/SolarTracer.h"
#include "Ventrix/Variables/Variable.h"
#include "Ventrix/Variables/VariableStore.h"

namespace Ventrix {

class CompositeRegion;
class ModelContext;

/// W by face.
using BoundaryDissipation = std::map<int, float>;

/// Throws when the file is missing or cut, or names a face that is not below `faceCount`.
BoundaryDissipation readBoundaryDissipationFile(const std::string& path, int faceCount);
void writeBoundaryDissipationFile(const std::string& path, const BoundaryDissipation& table);

/// The heat of the sun. While its settings are not active, every operation does nothing.
///
/// The load is fixed for a run. One process finds it for the whole model; the ranks of a parallel run read their parts
/// from "solarfields" and "solarbndrydata".
class SolarRadiation final : public VariableStore {
public:
    Variable directIrradiance{"Direct Solar Irradiance"}; ///< W/m²
    Variable dissipation{"Solar Dissipation"};            ///< W
    /// Of the load that is in cells and on faces, W. It is kept with the fields.
    float dissipatedEnergy = 0;

    SolarRadiation(ModelContext& model, const SolarRadiationSettings& settings);

    bool isActive() const;
    /// Whether sunlit surfaces also radiate to the sky.
    bool radiatesToSky() const;
    void createVariables(int cellCount);
    const BoundaryDissipation& boundaryDissipationTable() const { return boundaryDissipation_; }

    /// Finds and stores the load, or reads it, and gives the regions their parts. It needs the temperature's boundary
    /// sources. Collective.
    void initialise(RadiationProgress& progress);
    /// In each assembly of the energy equation. Collective.
    void addSolarSources();
    /// Fills the monitors of the solids with their sunlight, and under a sky those of the objects with what their
    /// sunlit faces gain from it and lose to it (the items of absorbed and emitted radiation): also the faces that the
    /// heat radiation balances, whose exchange with the sky its surfaces hold. Collective.
    void updateRegionSolarTotals(const RadiationSurfaces& radiating) const;
    void writeSummary(const std::string& path) const;

    bool rethrowsReadErrors() const override { return false; }
    bool storesStepFields() const override { return false; }
    void readAllFields(const ProjectStore& store, int step, const NameSet* names = nullptr) override;

private:
    struct SkyFace {
        FaceRegion* wall;
        ExposedFace face;
        double intoModel; ///< W through the face in the last assembly: the air's share of its sunlight less all of it
    };

    void calculateLoad(RadiationProgress& progress);
    void readLoad();
    void addExternalSurfaceDissipation();
    void distributeBoundaryDissipation();
    void addCellSources(Variable* effective) const;
    void addSkyBalances(Variable* effective);
    void updateSkyExchange(const RadiationSurfaces& radiating) const;

    ModelContext& model_;
    const SolarRadiationSettings& settings_;
    BoundaryDissipation boundaryDissipation_;
    SolarStatistics statistics_;
    std::vector<int> heatedCells_;
    std::vector<CompositeRegion*> sunlitPlates_; ///< that neither a heat nor the heat radiation solves
    std::vector<SkyFace> skyFaces_;              ///< sunlit, and not balanced by an environment
    std::vector<std::pair<int, float>> beforeVents_; ///< W into the cell before a sunlit face that no wall takes
};

} // namespace Ventrix
