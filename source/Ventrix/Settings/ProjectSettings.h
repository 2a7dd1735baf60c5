#pragma once

#include "Ventrix/Settings/ProjectKinds.h"

#include <optional>
#include <string>

namespace Ventrix {

/// The values of the "project" file that belong to no control of their own, with their defaults.
struct ProjectSettings {
    std::string title;
    std::string projectIdentifier;
    ProductType productType = ProductType::Room;
    SolutionType solutionType = SolutionType::Standard;

    // Where the run starts
    bool restart = true; ///< true: start afresh; false: continue the stored run
    bool continueFromOldSolutionData = false;
    std::optional<int> startFromTimeStep;
    bool resetToInitialData = false;

    // Modelling
    float flowBlockageLimit = 0.5f; ///< the blocked share of a flow boundary's area that counts as an error
    bool useConsistentMomentum = false;
    bool useFixResistanceCoefficient = false;
    bool allowMomentumDiffusionAcrossResistance = true;
    bool adjustCoefficientsForPressure = false;
    float maximumTemperatureThreshold = 1.0f; ///< below 1: the flow-weighted percentile reported as the maximum
    bool surfaceTemperatureFromInitialCellValue = false;
    bool monitorThermalData = false;
    bool useThinSolidHeatFluxRelaxation = false;
    float thinSolidHeatFluxRelaxation = 0.1f;
    int applyAnisotropicCorrection = 0;
    float anisotropicCorrectionRelaxation = 0.1f;
    bool adjustSolidObjectSurfaceArea = false;
    bool calculateAcuZonesOfInfluence = false;
    float acuResponseTime = 0; ///< s
    bool allowMovingGeometries = false;
    bool allowStagnantCells = false;
    bool checkBoundaryAttributes = false;
    bool straightenReversedGrilleFlows = false;
    bool simplifyComputationalGeometry = false;
    bool requireTotalPressure = false;
    bool freezeFlow = false;

    // Algorithms
    bool useMixedPrecisionSolver = false; ///< the matrix assembles into a `TSolver` instead of its own arrays
    int solverPrecision = 0;              ///< of that solver: 0 single, otherwise double
    bool useFaceVelocitySolver = false;
    bool useCellMomentumConvection = false;
    int pressureCoefficientType = 0;
    bool useGradientReconstructionScheme = true;
    bool useSSMethod = false;
    bool useExternalLinearSolvers = false;
    bool applyAmgExtension = false;
    int couplingLevel = 0;
    bool ignoreTopAmgCoarseLevel = false;
    int agglomerationType = 0; ///< 0 takes the multigrid levels from the grid's levels

    // Output and housekeeping
    bool binaryOutput = true;
    bool solutionSummary = false;
    bool convectiveHtcOutput = false;
    float convectiveHtcFreeStreamTemperature = 20.0f; ///< °C
    bool useGenericScalar = false;
    bool writeVariableMinMaxValues = false;
    bool runAdditionalAnalysisOnCancel = false;
    bool storeGridConnectivity = true;
    bool saveSolutionGeometries = false;
    bool deleteDistributedData = true;
    bool deleteTemporarySolverFiles = true;

    // The scales of the residuals
    float referenceVelocity = 1.0f; ///< m/s
    float referenceDensity = 1.0f;  ///< kg/m³
    float referencePressure = 0;    ///< Pa

    bool operator==(const ProjectSettings&) const = default;
};

} // namespace Ventrix
