#include "Foundation/Streams/FileStreams.h"
#include "Foundation/Streams/Lines.h"
#include "Foundation/Text/LineScanner.h"
#include "Foundation/Zip/OutputFile.h"
#include "Ventrix/FlowNetwork/FlowNetworkCoupling.h"
#include "Ventrix/Project/FeatureSettings.h"
#include "Ventrix/Project/Project.h"
#include "Ventrix/Regions/SolutionRegionCntrl.h"
#include "Ventrix/Settings/SettingsText.h"
#include "Ventrix/Store/ProjectFileHeader.h"
#include "Ventrix/Turbulence/Turbulence.h"
#include "Ventrix/Turbulence/TurbulenceModels.h"
#include "Ventrix/Variables/VariableCntrl.h"

#include <sstream>
#include <stdexcept>

namespace Ventrix {
namespace {

constexpr const char* fileType = "Project";
constexpr int fileVersion = 1;

/// A block whose owner has a `read` and a `write`.
template <class Owner>
void describeBlock(const SettingsText& text, Owner& owner)
{
    text.delegate([&](std::istream& in) { owner.read(in); }, [&](std::ostream& out) { owner.write(out); });
}

/// The same for a `readSettings` and a `writeSettings`.
template <class Owner>
void describeSettingsBlock(const SettingsText& text, Owner& owner)
{
    text.delegate([&](std::istream& in) { owner.readSettings(in); },
                  [&](std::ostream& out) { owner.writeSettings(out); });
}

void describeIdentifier(const SettingsText& text, std::string& identifier, const std::string& path)
{
    std::string stored = identifier;
    if (!text.text("ProjectID", stored))
        stored = "Unidentified Project";
    else if (!identifier.empty() && stored != identifier)
        throw std::runtime_error("Project IDs of model and results do not match. " + path);
    identifier = stored;
}

template <class Kind>
void describeKind(const SettingsText& text, std::string_view heading, Kind& kind, std::string_view (*nameOf)(Kind),
                  Kind (*kindOf)(std::string_view))
{
    if (!text.heading(heading))
        return;
    if (!text.reading()) {
        text.record().heading(nameOf(kind));
        return;
    }
    const std::string line = text.record().readWholeLine();
    // A value line too short to hold the indentation is damage. Cutting the indentation off would fail all the same,
    // with the string library's own words about a position beyond the end; the record's name tells the reader what
    // in the file is wrong.
    if (line.size() < 4)
        throw std::out_of_range("Error reading " + std::string(heading) + "!\n");
    kind = kindOf(std::string_view(line).substr(4));
}

void describeSurfaceTemperature(const SettingsText& text, bool& fromInitialCellValue)
{
    constexpr const char* initial = "Surface Temperature= Initial Cell Value";
    constexpr const char* current = "Surface Temperature= Cell Value";
    if (!text.heading("Thermal Boundaries"))
        return;
    if (text.reading()) {
        const std::string line = CustomStreams::peekLine(text.record().in());
        const std::string indent = "    ";
        text.record().require(line == indent + initial || line == indent + current,
                              "Error reading thermal boundary setting\n");
    }
    text.choice({fromInitialCellValue, initial, current});
}

void describeModelling(const SettingsText& text, ProjectSettings& s)
{
    const Record& r = text.record();
    text.number("Flow Blockage Limit", "Error reading flow object blockage limit\n", s.flowBlockageLimit);
    text.yesNo("Use Consistent Momentum", s.useConsistentMomentum);
    text.yesNo("Use Fix Resistance Coefficient", s.useFixResistanceCoefficient);
    text.yesNo("Allow Momentum Diffusion across Resistance", s.allowMomentumDiffusionAcrossResistance);
    text.yesNo("Adjust Coefficients For Pressure", s.adjustCoefficientsForPressure);
    text.number("Maximum Temperature Threshold", "Error reading Maximum Temperature Threshold\n",
                s.maximumTemperatureThreshold);
    describeSurfaceTemperature(text, s.surfaceTemperatureFromInitialCellValue);
    text.yesNo("Monitor Thermal Data", s.monitorThermalData);
    if (text.reading() && s.productType == ProductType::KQ)
        s.monitorThermalData = true;

    text.yesNo("Use Thin Solid Heat Flux Relaxation", s.useThinSolidHeatFluxRelaxation);
    if (s.useThinSolidHeatFluxRelaxation)
        r.indented(2).optionalScanned("Thin Solid Heat Flux Relaxation=",
                                      "Error reading thin solid heat flux relaxation\n", s.thinSolidHeatFluxRelaxation);
    if (r.indented(2).optionalKeyed("Apply Anisotropic Correction", {})) {
        text.value("", "Error reading whether Anisotropic Correction is Applied\n", s.applyAnisotropicCorrection);
        if (r.indented(2).optionalKeyed("Anisotropic Correction Relaxation", {}))
            text.value("", "Error reading Anisotropic Correction Relaxation\n", s.anisotropicCorrectionRelaxation);
    }
    text.yesNo("Adjust Solid Object Surface Area", s.adjustSolidObjectSurfaceArea);
    text.yesNo("Calculate ACU Zones of Influence", s.calculateAcuZonesOfInfluence);
    text.yesNo("Allow Moving Geometries", s.allowMovingGeometries);
    text.number("ACU Response Time", "Error reading ACU response time\n", s.acuResponseTime);
}

/// The words of a line, each after one blank.
std::string wordsOf(const std::string& line)
{
    std::istringstream words(line);
    std::string joined;
    for (std::string word; words >> word;)
        joined += (joined.empty() ? "" : " ") + word;
    return joined;
}

void describeConvectiveHtc(const SettingsText& text, ProjectSettings& s)
{
    // Unlike the blocks that are on unless they say Off, this one is on only when its status is the word On.
    if (text.reading() ? !text.heading("Convective HTC") : !text.onOff("Convective HTC", s.convectiveHtcOutput))
        return;
    if (text.reading())
        s.convectiveHtcOutput = wordsOf(text.record().readWholeLine()) == "On";
    if (!s.convectiveHtcOutput)
        return;
    text.skipObsolete("Data Output Type");
    text.skipObsolete("Free Stream Evaluator Type");
    text.record().keyed("Free Stream Temperature=", "free stream temperature!", s.convectiveHtcFreeStreamTemperature);
}

/// Humidity had a block of its own before it became a variable.
void skipHumidityBlock(const SettingsText& text)
{
    if (!text.reading() || !text.heading("Humidity") || text.record().readWholeLine() != "    On")
        return;
    for (int line = 0; line < 4; ++line)
        text.record().readWholeLine();
}

/// A flag that says whether the variable control stores a field. It is changed through its setter.
void describeStoreFlag(const SettingsText& text, std::string_view key, std::string_view prefix, bool on,
                       VariableCntrl& variables, void (VariableCntrl::*set)(bool))
{
    if (text.flag(key, on, prefix) && text.reading())
        (variables.*set)(on);
}

void describeStoredProperties(const SettingsText& text, VariableCntrl& v)
{
    using V = VariableCntrl;
    describeStoreFlag(text, "Store Total Pressure", "Store T", v.storeTotalPressure, v, &V::setStoreTotalPressure);
    describeStoreFlag(text, "Store Density", "Store D", v.storeDensity, v, &V::setStoreDensity);
    describeStoreFlag(text, "Store Heat Fluxes", "Store Heat", v.storeHeatFluxes, v, &V::setStoreHeatFluxes);
    describeStoreFlag(text, "Store Laminar Viscosity", {}, v.storeLaminarViscosity, v, &V::setStoreLaminarViscosity);
    describeStoreFlag(text, "Store Conductivity", {}, v.storeConductivity, v, &V::setStoreConductivity);
    describeStoreFlag(text, "Store Conductivity Components", {}, v.storeConductivity && v.storeConductivityComponents,
                      v, &V::setStoreConductivityComponents);
    describeStoreFlag(text, "Store Specific Heat", {}, v.storeSpecificHeat, v, &V::setStoreSpecificHeat);
}

/// The lines of the miscellaneous block that are read only under its heading.
void describeAlgorithms(const SettingsText& text, Project& project)
{
    ProjectSettings& s = project.settings();
    FeatureSettings& features = project.features();

    features.gpu.describe(text);
    text.skipObsolete("Skip CPU");
    features.potentialFlow.describe(text);
    if (text.flag("Use Mixed Precision Solver", s.useMixedPrecisionSolver, "Use Mixed"))
        text.value("Solver Precision=", "Error reading solver precision\n", s.solverPrecision);
    text.requiredFlag("Use Face Velocity Solver", s.useFaceVelocitySolver);
    text.flag("Use Cell Momentum Convection", s.useCellMomentumConvection, "Use Cell");
    text.value("Pressure Coefficient Type=", "Error reading pressure coefficient type!\n", s.pressureCoefficientType);
    text.flagAnywhereInLine("Delete Distributed Data", s.deleteDistributedData);
    text.flagAnywhereInLine("Delete Temporary Solver Files", s.deleteTemporarySolverFiles);
    if (text.reading())
        text.optionalValue("Domain Direction=", "Error reading domain decomposition direction!\n",
                           features.decomposition.direction, "Domain");
    text.flag("Require Total Pressure", s.requireTotalPressure, "Require");
    describeStoredProperties(text, project.GetVariableCntrl());
    text.flag("Binary Output", s.binaryOutput, "Binary");
    if (text.reading())
        features.hybridCells.binaryOutput = s.binaryOutput;
    text.flag("Apply AMG Extension", s.applyAmgExtension, "Apply AMG");
    text.optionalValue("Coupling Level=", "Error reading amg coupling level!\n", s.couplingLevel);
    text.flag("Freeze Flow", s.freezeFlow, "Freeze");
    text.flag("Save Profiling Info", project.GetProfiler().saveProfilingInfo, "Save Profiling");
    text.flag("Ignore Top AMG Coarse Level", s.ignoreTopAmgCoarseLevel, "Ignore Top");
    text.optionalValue("Agglomeration Type=", "Error reading AMG agglomeration type!\n", s.agglomerationType);
    text.flag("Use Gradient Reconstruction Scheme", s.useGradientReconstructionScheme, "Use Gradient");
    text.flag("Straighten Reversed Grille Flows", s.straightenReversedGrilleFlows, "Straighten Reversed");
}

void describeMiscellaneous(const SettingsText& text, Project& project)
{
    ProjectSettings& s = project.settings();
    VariableCntrl& variables = project.GetVariableCntrl();

    if (text.heading("Miscellaneous") || text.heading("Algorithmic Options"))
        describeAlgorithms(text, project);
    text.skipObsolete("Use Edge");
    text.skipObsolete("Eliminate Blocked");
    text.flag("Simplify Computational Geometry", s.simplifyComputationalGeometry, "Simplify Computational");
    text.flag("Use Generic Scalar", s.useGenericScalar, "Use Generic");
    text.flag("Write Variable Min Max Values", s.writeVariableMinMaxValues, "Write Variable");
    describeStoreFlag(text, "Store Momentum Fields", "Store Momentum", variables.storeMomentumFields, variables,
                      &VariableCntrl::setStoreMomentumFields);
    text.flag("Run Additional Analysis On Cancel", s.runAdditionalAnalysisOnCancel);
    text.flag("Store Grid Connectivity", s.storeGridConnectivity);
    text.flag("Save Solution Geometries", s.saveSolutionGeometries);
    // The key is spelt as the stored files and the generator that writes them spell it.
    text.flag("Reset To Inital Data", s.resetToInitialData);
    text.flag("Use External Linear Solvers", s.useExternalLinearSolvers);
    text.flag("Use SS Method", s.useSSMethod);

    if (text.heading("Reference Data")) {
        // These messages keep the solver's own words, "refrence" as it has always been spelt, which what reads a
        // failed run's errors may look for.
        text.value("Velocity=", "Error reading refrence velocity!\n", s.referenceVelocity);
        text.value("Density=", "Error reading refrence density!\n", s.referenceDensity);
        text.value("Pressure=", "Error reading refrence pressure!\n", s.referencePressure);
    }
}

/// A project that has a grid but no decomposition yet writes the default one of that grid.
void describeDecomposition(const SettingsText& text, Project& project)
{
    DecompositionSettings& stored = project.features().decomposition;
    if (text.reading() || stored.type || !project.GetComputationalGridPtr())
        return stored.describe(text);
    DecompositionSettings byGrid = stored;
    byGrid.type = project.HasMultiLevelGrid() ? DecompositionType::Unstructured : DecompositionType::Structured;
    byGrid.describe(text);
}

} // namespace

/// What the project is, and where its run starts.
void Project::describeRunSettings(const SettingsText& text, int version)
{
    text.delegate([&](std::istream& in) { settings_.title = CustomStreams::readLine(in); },
                  [&](std::ostream& out) { out << CustomStreams::stripCarriageReturns(settings_.title) << '\n'; });
    describeIdentifier(text, settings_.projectIdentifier, store_.getProjectFileName());
    describeKind(text, "Product Type", settings_.productType, productTypeName, productTypeFromName);
    describeKind(text, "Solution Type", settings_.solutionType, solutionTypeName, solutionTypeFromName);
    if (text.heading("Status"))
        text.choice({settings_.restart, "Restart", "Continue"});
    text.yesNo("Continue From Old Solution Data", settings_.continueFromOldSolutionData);
    text.delegate([&](std::istream& in) { transient_.Read(in, version); },
                  [&](std::ostream& out) { transient_.Write(out); });
    describeBlock(text, iteration_);
    if (transient_.IsTransient() && !settings_.restart)
        describeStartFromTimeStep(text);
    features_->checkPoints.describe(text);
    if (text.reading() && !transient_.IsTransient() && !settings_.restart)
        continueIterationCount();
}

void Project::describeStartFromTimeStep(const SettingsText& text)
{
    int step = settings_.startFromTimeStep.value_or(-1);
    if (text.number("Start Transient From", "Error reading transient start from time step\n", step) && text.reading() &&
        step <= transient_.GetLastFlowFieldOutputStep())
        settings_.startFromTimeStep = step < 0 ? std::nullopt : std::optional(step);
}

int Project::lastRecordedIteration() const
{
    FileSystem::Kvifstream file(store_.getFileName("convergence"));
    int number = -1;
    for (std::string line; CustomStreams::getlineWithoutCR(file, line);)
        if (line.starts_with("  Outer"))
            Utilities::scanLine(line, Utilities::anyWord, Utilities::anyWord, number);
    return number;
}

/// A continued steady run that would count from 1 again goes on where its history ends.
void Project::continueIterationCount()
{
    if (iteration_.currentIteration != 1)
        return;
    if (const int done = lastRecordedIteration(); done > 0) {
        iteration_.currentIteration = done + 1;
        iteration_.lastIteration += done;
    }
}

void Project::describeSettings(const SettingsText& text, int version)
{
    FeatureSettings& f = *features_;
    describeRunSettings(text, version);
    if (turbulence_)
        text.delegate([&](std::istream& in) { SetTurbulenceModel(readTurbulenceModel(in)); },
                      [&](std::ostream& out) { turbulence_->writeSettings(out); });
    describeBlock(text, termination_);
    describeModelling(text, settings_);
    describeSettingsBlock(text, massBalance_);
    describeBlock(text, flowRelaxation_);

    f.effectiveness.describe(text);
    f.thermalComfort.describe(text);
    f.solarRadiation.describe(text);
    f.heatRadiation.describe(text);
    if (text.reading() && f.heatRadiation.active && settings_.productType == ProductType::KQ)
        f.heatRadiation.simplified = false;
    f.jouleHeating.describe(text);
    f.exergyLoss.describe(text);
    describeConvectiveHtc(text, settings_);
    text.onOff("Wall Distance Calculator", f.wallDistance);
    f.fieldInitialiser.describe(text);
    skipHumidityBlock(text);
    describeSettingsBlock(text, *solutionRegions_);

    if (bool on = variables_->errorFields; text.onOff("Error Fields", on) && text.reading())
        variables_->setErrorFields(on);
    text.onOff("Check Boundary Attributes", settings_.checkBoundaryAttributes);
    text.yesNo("Solution Summary", settings_.solutionSummary);
    f.hybridCells.describe(text);
    text.yesNo("Allow Stagnant Cells", settings_.allowStagnantCells);
    describeMiscellaneous(text, *this);
    f.resistorNetworks.describe(text);
    describeBlock(text, gravity_);
    f.emulator.describe(text);
    describeBlock(text, f.converters);
    describeDecomposition(text, *this);
}

void Project::ReadProject()
{
    const std::string path = store_.getProjectFileName();
    FileSystem::KvifstreamBinary file(path);
    if (!file)
        throw std::runtime_error("Failed to open project file: " + path + "\n");
    const int version = ProjectFileHeader::readVersion(file, fileType, HeaderForm::Text);
    describeSettings(SettingsText(file), version);
}

void Project::WriteProject(const std::string& path) const
{
    FileSystem::OutputFile file(path);
    if (!file)
        throw std::runtime_error("Failed to open output project file!\n");
    ProjectFileHeader{fileType, fileVersion, HeaderForm::Text}.write(file);
    const_cast<Project*>(this)->describeSettings(SettingsText(file), fileVersion); // a writing pass changes nothing
    file.commit();
}

void Project::ResetTimeStepFromStore()
{
    TransientCntrl stored;
    try {
        readTransientControlFile(stored, store_.getProjectFileName());
    } catch (const std::exception&) {
        return; // no earlier run to go on from
    }
    if (!transient_.IsTransient() || !stored.IsTransient())
        return;
    transient_.ContinueFrom(stored, settings_.startFromTimeStep.value_or(-1));
    flowNetworks_->continueFrom(transient_.GetStep() - 1);
}

void Project::ResetIterationFromStore()
{
    IterationCntrl stored;
    try {
        stored.readFromFile(store_.getProjectFileName());
    } catch (const std::exception&) {
        return; // no earlier run to go on from
    }
    iteration_.currentIteration = stored.currentIteration;
    iteration_.lastIteration += stored.currentIteration - 1;
}

} // namespace Ventrix
