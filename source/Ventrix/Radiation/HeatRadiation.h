#pragma once

#include "Foundation/Profiling/SolverProfiler.h"
#include "Ventrix/Radiation/RadiationSurface.h"
#include "Ventrix/Variables/Variable.h"

#include <memory>

namespace Ventrix {

class IAbsorptionFactorCalculator;
class ModelContext;
class RadiationProgress;
class RadiativeCoupling;
class ViewFactorCalculator;
struct HeatRadiationSettings;

/// The exchange of heat between surfaces. While its settings are not active, every operation does nothing.
///
/// The factors are found on one process, for the whole model, and kept in its store: "absorptionfactor" at the Full
/// level, "viewfactor" at the Simplified one. A run that finds that file uses it, and the ranks of a parallel run must.
class HeatRadiation {
public:
    HeatRadiation(ModelContext& model, const HeatRadiationSettings& settings);
    ~HeatRadiation();

    const RadiationSurfaces& surfaces() const { return surfaces_; }
    bool isFull() const;

    /// 1 in the air before a radiating face; empty unless it is to be stored.
    Variable surfaceRadiation{"Surface Radiation"};
    /// W/m², the largest that leaves a face of the cell; empty until it is filled.
    Variable radiationSurfaceHeatFlux{"Radiation Surface Heat Flux"};

    // ---- A run (HeatRadiation.cpp)

    /// Finds or reads the surfaces and their factors. A cancel leaves none. It needs the regions' final faces.
    void prepareExchangeFactors(RadiationProgress& progress);
    /// Takes the surfaces from the store, and tells their regions; false when it has none.
    bool readStoredFactors();
    /// Follows the plain sources of the energy equation. Collective.
    void applyRadiation(bool addToEquation);
    void clearSurfaces();

    // ---- Results (HeatRadiationFiles.cpp). The readers keep what they have read before a record that does not fit.

    void readSurfaceRadiation();
    /// Gives the region of each surface a flux of 0 for each face.
    void checkSurfaceRegions();
    /// Collective.
    void fillRadiationSurfaceHeatFlux();

private:
    std::string sharedFileName(std::string_view suffix) const;
    FaceRegion& faceRegion(int index) const;
    void numberSurfaceRegions();
    void checkThinObjectRegions() const;
    void calculateFactors(RadiationProgress& progress);
    void calculateViewFactors(RadiationProgress& progress);
    void calculateAbsorptionFactors(RadiationProgress& progress);

    // The report "radsurfaces", in its order
    void writeCalculationSettings() const;
    void writeSurfaceCounts(const ViewFactorCalculator& calculator) const;
    void writeAbsorptionFactorProfile(const IAbsorptionFactorCalculator& calculator) const;
    void writeSurfaceRadiation();

    ModelContext& model_;
    const HeatRadiationSettings& settings_;
    RadiationSurfaces surfaces_;
    SolverProfiler statistics_;
    std::unique_ptr<RadiativeCoupling> coupling_;
};

} // namespace Ventrix
