#include "Foundation/FileSystem/File.h"
#include "Support/BoxGrid.h"
#include "Support/FullDisk.h"
#include "Support/Records.h"
#include "Support/TempDir.h"
#include "Support/TestModel.h"
#include "Ventrix/Export/ConvectiveHtcOutput.h"
#include "Ventrix/Export/DataConverter.h"
#include "Ventrix/Export/VTMDataConverter.h"
#include "Ventrix/Project/FeatureSettings.h"
#include "Ventrix/Project/Project.h"
#include "Ventrix/Variables/VariableCntrl.h"

#include <gmock/gmock.h>

#include <filesystem>

using namespace Ventrix;
using Support::errorOf;

namespace {

/// The lines that a new project lacks or has otherwise, with every optional model on and no value at its default.
const std::string modelling = R"(  Flow Blockage Limit
    0.25
  Use Consistent Momentum
    Yes
  Use Fix Resistance Coefficient
    Yes
  Allow Momentum Diffusion across Resistance
    No
  Adjust Coefficients For Pressure
    Yes
  Maximum Temperature Threshold
    0.95
  Thermal Boundaries
    Surface Temperature= Initial Cell Value
  Monitor Thermal Data
    Yes
  Use Thin Solid Heat Flux Relaxation
    Yes
  Thin Solid Heat Flux Relaxation= 0.3
  Apply Anisotropic Correction
    1
  Anisotropic Correction Relaxation
    0.4
  Adjust Solid Object Surface Area
    Yes
  Calculate ACU Zones of Influence
    Yes
  Allow Moving Geometries
    Yes
  ACU Response Time
    12.5
)";

const std::string models = R"(  Effectiveness Indices
    On
    Termination Criterion= 0.002
    Maximum Number Of Iterations= 11
    Inner Iteration Termination Criterion= 0.03
    Maximum Number Of Inner Iterations= 12
  Thermal Comfort
    On
    Metabolic Rate= 70
    External Work= 1
    Clothing Thermal Resistance= 0.5
    Air Water Vapour Pressure= 1200
    Above Floor Level= 1.1
    Show Auxiliary Variables= On
    Ignore Solar Radiation= On
    Solar Intensity factor= 0.5
    Solve For Radiosity Temperature= On
    Gap Iteration Control
      Termination Criterion= 0.01
      Max Number Of Iterations= 6
      Inner Iteration Residual Reduction= 0.02
      Max Number Of Inner Iterations= 7
    Radiosity Iteration Control
      Termination Criterion= 0.03
      Max Number Of Iterations= 8
      Inner Iteration Residual Reduction= 0.04
      Max Number Of Inner Iterations= 9
  Solar Radiation
    On
    Intensity= 800
    Direction: 1  -2  3
    Diffuse Intensity= 50
    Face Subdivision: 2
    Ignore Reflected Radiation
    Yes
    Allow Sky Radiation
    Yes
    Sky Temperature: -5
    Use Intensity Field Method
    Yes
    Solution Type: 1
    Max Number Of Iterations= 4
    Use Back Tracing Method
    Yes
    Target Surface Type= 1
    Include Semi-Transparent Objects
    Yes
    Allow External Thin Boundary Dissipation
    Yes
  Heat Radiation
    On
    Modelling Level= Full
    Debug= Yes
    Hemisphere Base Size= 20
    Object Polygon Refinement= 2
    Surface Refinement Level= 1
    Use View Factor Adjustment= Yes
    Use Object Surface Splitter= Yes
    Minimum Area Threshold= 0.5
    Store Surface Radiation= Yes
    Should Use GPU= No
    Requested Total Number Of Samples= 5000
    Minimum Samples Per Triangle= 4
    Number Of Rays Per Sample= 32
    RadiationMethod= Hemisphere
    UseGeometricalOutline= Yes
    UseGpuAbsorptionFactor= Yes
    ForceSparseMatrix= Yes
    UseRemeshing= No
    UseSymmetryBCs= Yes
    PruningFactor= 0.005
  Joule Heating
    On
    Solve For Electric Potential= Yes
    Use Local Solution= No
    Allow Solution To Continue= Yes
    Use Gradient Reconstruction= Yes
    Use Region Solvers= Yes
    Use MPI= Yes
    Correct Current Only Region Boundaries= Yes
    Linear Solver= AMGX
    Solution Interval= 3
    Termination Criterion= 0.005
    Maximum Number Of Iterations= 21
    Inner Iteration Termination Criterion= 0.06
    Maximum Number Of Inner Iterations= 22
    AMGX Control )"
                           R"(
      Linear Solver Type= 1
      Krylov Linear Solver Type= 2
      Krylov Preconditioner Type= 3
      Lightweight Linear Solver Type= 1
      AMG Solver Control )"
                           R"(
        Cycle Type= 4
        Amg Smoother Type= 3
        AMG AlgorithmType Type= 1
        Coarse Solver Type= 2
    Save Region Geometries= Yes
  Exergy Loss Calculator
    On
    Reference Temperature= 25
    Reference Pressure= 90000
  Convective HTC
    On
    Free Stream Temperature= 35
  Wall Distance Calculator
    On
  Variable Field Initialiser
    On
    Option= 1
    Start Position:
      1
      2
      3
    Direction:
      0
      0.5
      -1
)";

const std::string options = R"(  Error Fields
    On
  Check Boundary Attributes
    On
  Solution Summary
    Yes
  Hybrid Cells
    On
    Ignore Hybrid Cells= Yes
    Exclude Flow Boundaries= Yes
    Split Face Generation Option= 2
    Max Open Area Fraction= 3
    Max Cell Expansion Ratio= 8
    Use Hybrid Cell Regions= No
    Eliminate Tiny Gaps= No
    Adjust Flow Boundaries= Yes
    Adjust Resistance Boundaries= Yes
    Adjust Friction= Yes
    Validate Cells= No
    Minimum Open Area Fraction= 0.002
    Cell Tolerance= 0.003
    Wall Distance Tolerance= 0.2
    Minimum Wall Distance Fraction= 0.3
    Smooth Wall Distance= Yes
    Use Average Mass= Yes
    Merge Tiny Cells= Yes
      Merging Criterion= 0.07
  Allow Stagnant Cells
    Yes
  Miscellaneous
    Store GPU Solver Data= Yes
    Skip GPU Memory Check= Yes
    Save AMGX Log File= Yes
    Minimum GPU Matrix Size= 500
    Use Potential Flow Solver= Yes
    Use Region Solvers= Yes
    Reorder Solution Region Cell Indices= Yes
    Use Double Precision= Yes
    Linear Solver= AMG
    Use Coarse Region Solvers= Yes
    Coarse Cell Threshold= 700
    Only Velocity Initialization= Yes
    Termination Criterion= 0.007
    Maximum Number Of Iterations= 31
    Inner Iteration Termination Criterion= 0.08
    Maximum Number Of Inner Iterations= 32
    Use Mixed Precision Solver= Yes
    Solver Precision= 1
    Use Face Velocity Solver= Yes
    Use Cell Momentum Convection= Yes
    Pressure Coefficient Type= 2
    Delete Distributed Data= No
    Delete Temporary Solver Files= No
    Require Total Pressure= Yes
    Store Total Pressure= Yes
    Store Density= Yes
    Store Heat Fluxes= Yes
    Store Laminar Viscosity= Yes
    Store Conductivity= Yes
    Store Conductivity Components= Yes
    Store Specific Heat= Yes
    Binary Output= No
    Apply AMG Extension= Yes
    Coupling Level= 3
    Freeze Flow= Yes
    Save Profiling Info= Yes
    Ignore Top AMG Coarse Level= Yes
    Agglomeration Type= 1
    Use Gradient Reconstruction Scheme= No
    Straighten Reversed Grille Flows= Yes
    Simplify Computational Geometry= Yes
    Use Generic Scalar= Yes
    Write Variable Min Max Values= Yes
    Store Momentum Fields= No
    Run Additional Analysis On Cancel= Yes
    Store Grid Connectivity= No
    Save Solution Geometries= Yes
    Reset To Inital Data= Yes
    Use External Linear Solvers= Yes
    Use SS Method= Yes
  Reference Data
    Velocity= 2.5
    Density= 1.2
    Pressure= 101325
  Thermal Resistor Network Control
    On
    Use False Time Relaxation= Yes
    Has Linear Solver Link= No
    Maximum Number Of Local Iterations= 15
    Local Residual Reduction Factor= 0.25
    Limit External Resistance= Yes
    External Resistance Limiting Factor= 0.02
    Use Single Limiting Resistance= Yes
    Allow Conduction Links= Yes
    Compact Component Generator
      Weight Factor= 0.75
      Maximum Number Of Iterations= 40
      Convergence Criterion= 0.009
      Minimum Resistor Bound= 0.01
      Maximum Resistor Bound= 999
)";

const std::string ending = R"(  Parallel Solver Emulator
    On
    Precision= 1
    Number Of Partitions= 4
    Coupling Level= 2
  External Format Data
    1
    VTK
  Domain Decomposition
    Type= Structured
    Direction= -2
    Area to Load-Balance Weighting= 1.5
    Domains= 8
    Partitioning= 4 2 1
)";

/// Replaces what lies from `from` up to `upTo`, or with none to the end.
std::string spliced(std::string text, const std::string& from, const std::string& upTo, const std::string& with)
{
    const std::size_t start = text.find(from);
    return text.replace(start, upTo.empty() ? std::string::npos : text.find(upTo, start) - start, with);
}

std::string replaced(std::string text, const std::string& what, const std::string& with)
{
    return text.replace(text.find(what), what.size(), with);
}

class ProjectFile : public testing::Test {
protected:
    std::string textOf(const Project& source) const
    {
        source.WriteProject(dir / "echo");
        return Support::readFile(dir / "echo");
    }
    Project& read(const std::string& text)
    {
        Support::writeFile(store.getProjectFileName(), text);
        project.emplace(store);
        project->ReadProject();
        return *project;
    }
    std::string fullText() const
    {
        std::string text = spliced(defaults, "  Flow Blockage Limit", "  Mass Balance", modelling);
        text = spliced(text, "  Effectiveness Indices", "  Multiple Solution Regions", models);
        text = spliced(text, "  Error Fields", "  Gravity", options);
        text = spliced(text, "  Parallel Solver Emulator", "", ending);
        return replaced(text, "Points: 0\n",
                        "Points: 3\n    Compress: No\n    Iteration Interval: 50\n    Time Interval: 600\n");
    }

    Support::TempDir dir;
    ProjectData::ProjectStore store{ProjectData::ProjectStore::Location{.directory = dir.path(), .modelName = "m"}};
    const std::string defaults = textOf(Project(store));
    std::optional<Project> project;
};

TEST_F(ProjectFile, ComesBackLetterForLetter)
{
    EXPECT_EQ(textOf(read(defaults)), defaults);
    EXPECT_EQ(project->settings(), ProjectSettings{});
    EXPECT_EQ(textOf(read(fullText())), fullText());

    const ProjectSettings& s = project->settings();
    const FeatureSettings& f = project->features();
    EXPECT_EQ(s.thinSolidHeatFluxRelaxation, 0.3f);
    EXPECT_EQ(s.couplingLevel, 3);
    EXPECT_EQ(s.referencePressure, 101325);
    EXPECT_EQ(f.checkPoints.elapsedTimeInterval, 600);
    EXPECT_EQ(f.thermalComfort.radiosityControl.maxIterations, 8);
    EXPECT_EQ(f.jouleHeating.amgx.cycleType, 4);
    EXPECT_EQ(f.potentialFlow.limits.maxInnerIterations, 32);
    EXPECT_TRUE(project->GetVariableCntrl().isAuxiliary(&project->GetVariableCntrl().density));

    std::string windows;
    for (const char c : fullText())
        windows += c == '\n' ? "\r\n" : std::string(1, c);
    EXPECT_EQ(textOf(read(windows)), fullText());
}

TEST_F(ProjectFile, OlderFormsReadAsTheCurrentOnes)
{
    const std::pair<const char*, const char*> currentAndOlder[] = {
        {"    Room\n", "    Room Project\n"},
        {"  Miscellaneous\n", "  Algorithmic Options\n"},
        {"  Hybrid Cells\n    On\n", "  Allow Hybrid Cells\n    On\n    Use Face Splitting Method= Yes\n"},
        {"  Multiple Solution", "  Humidity\n    On\n1\n2\n3\n4\n  Multiple Solution"},
        {"  Multiple Solution", "  Humidity\n    Off\n  Multiple Solution"},
        {"    Use Potential", "    Skip CPU Check= Yes\n    Use Potential"},
        {"    Require", "    Domain Direction= 2\n    Require"},
        {"    Simplify", "    Use Edge Weights= No\n    Eliminate Blocked Cells= No\n    Simplify"},
        {"    Free Stream T", "    Data Output Type 1\n    Free Stream Evaluator Type 0\n    Free Stream T"},
        {"    RadiationMethod= Hemisphere\n", "    Number Of Rays Per Triangle= 9\n"},
        {"    Type= Structured\n", ""},
    };
    for (const auto& [current, older] : currentAndOlder)
        EXPECT_EQ(textOf(read(replaced(fullText(), current, older))), fullText()) << older;

    read(replaced(defaults, "    Number Of Check Points: 0\n", "    Count: 2\n    Interval: 30\n"));
    EXPECT_EQ(project->features().checkPoints.iterationInterval, 30);
    EXPECT_EQ(textOf(read(spliced(defaults, "  Check Points", "  Turb", "  Check Point Count\n 2\n"))), defaults);
}

TEST_F(ProjectFile, TheEffectivenessLimitsAreKeptWithTheIndicesOffForTheZonesOfInfluence)
{
    Project zonesAlone(store);
    zonesAlone.settings().calculateAcuZonesOfInfluence = true;
    zonesAlone.features().effectiveness = {
        .on = false,
        .limits = {.maxIterations = 100, .terminationCriterion = 1e-6f, .maxInnerIterations = 7,
                   .innerTerminationCriterion = 0.05f}};
    const std::string text = textOf(zonesAlone);
    EXPECT_THAT(text, testing::HasSubstr("  Effectiveness Indices\n    Off\n    Termination Criterion= 1e-06\n"
                                         "    Maximum Number Of Iterations= 100\n"
                                         "    Inner Iteration Termination Criterion= 0.05\n"
                                         "    Maximum Number Of Inner Iterations= 7\n  Thermal Comfort\n"));
    const EffectivenessCntrl& read = this->read(text).features().effectiveness;
    EXPECT_FALSE(read.on);
    EXPECT_EQ(read.limits.maxIterations, 100);
    EXPECT_EQ(read.limits.terminationCriterion, 1e-6f);
    EXPECT_EQ(read.limits.maxInnerIterations, 7);
    EXPECT_EQ(read.limits.innerTerminationCriterion, 0.05f);
    EXPECT_TRUE(project->settings().calculateAcuZonesOfInfluence);

    // An "Off" without its limits, as older files have it, keeps the defaults and leaves the next block its lines.
    const std::size_t from = text.find("  Effectiveness Indices\n");
    const std::string withLimits = text.substr(from, text.find("  Thermal Comfort") - from);
    const std::string olderText = replaced(text, withLimits, "  Effectiveness Indices\n    Off\n");
    const EffectivenessCntrl older = this->read(olderText).features().effectiveness;
    EXPECT_FALSE(older.on);
    EXPECT_EQ(older.limits.maxIterations, 10);
    EXPECT_EQ(older.limits.terminationCriterion, 1e-4f);
    EXPECT_EQ(older.limits.maxInnerIterations, 100);
    EXPECT_EQ(older.limits.innerTerminationCriterion, 0.01f);
    EXPECT_EQ(textOf(*project), replaced(olderText, "    Off\n  Thermal Comfort",
                                         "    Off\n    Termination Criterion= 0.0001\n"
                                         "    Maximum Number Of Iterations= 10\n"
                                         "    Inner Iteration Termination Criterion= 0.01\n"
                                         "    Maximum Number Of Inner Iterations= 100\n  Thermal Comfort"));
}

TEST_F(ProjectFile, TheExergyAndEffectivenessBlocksKeepTheirDefaultsAndNameADamagedLine)
{
    const std::string exergy = "    On\n    Reference Temperature= 25\n    Reference Pressure= 90000\n";
    for (const char* on : {"    On\n", "    on\n"}) {
        const ExergyLossSettings& read =
            this->read(replaced(fullText(), exergy, on)).features().exergyLoss;
        EXPECT_TRUE(read.enabled) << on;
        EXPECT_EQ(read.referenceTemperature, 20) << on;
        EXPECT_EQ(read.referencePressure, 101325) << on;
        EXPECT_TRUE(project->settings().convectiveHtcOutput) << "the next block reads as it was";
    }
    const struct {
        const char *good, *bad, *message;
    } cases[] = {
        {"Temperature= 25", "Temperature= x", "Error reading exergy ref. temperature!\n"},
        {"Pressure= 90000", "Pressure=", "Error reading exergy ref. pressure!\n"},
        {"    Termination Criterion= 0.002", "    Termination Criterion= x",
         "Error reading effectiveness termination criterion!\n"},
        {"Of Iterations= 11", "Of Iterations= x", "Error reading effectiveness number of iterations!\n"},
        {"Inner Iteration Termination Criterion= 0.03", "Inner Iteration Termination Criterion=",
         "Error reading effectiveness inner iteration termination criterion!\n"},
        {"Inner Iterations= 12", "Inner Iterations= x", "Error reading effectiveness number of inner iterations!\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(errorOf([&] { read(replaced(fullText(), c.good, c.bad)); }), c.message) << c.bad;
}

TEST_F(ProjectFile, CheckPointsTakeWhatTheirLinesGiveAndLeaveTheRestToTheNextReader)
{
    const struct {
        const char* lines;
        CheckPointSettings expected;
    } cases[] = {
        {"    Number Of Check Points: 3\n    Iteration Interval: 12abc\n", {3, 12, {}, true}},
        {"    Number Of Check Points: 3\n    Compress: Yes, no\n    Iteration Interval: -5\n", {3, {}, {}, true}},
        {"    Number Of Check Points: 2\n    Compress: no\n    Time Interval: 0\n", {2, {}, 0, true}},
        {"    Number Of Check Points: 2\n    Compress: No\n    Iteration Interval: 0\n", {2, 0, {}, false}},
        {"    Count: 4\n    Interval: 0\n", {4, {}, {}, true}},
    };
    for (const auto& [lines, expected] : cases) {
        read(replaced(defaults, "    Number Of Check Points: 0\n", lines));
        EXPECT_EQ(project->features().checkPoints.numberOfCheckPoints, expected.numberOfCheckPoints) << lines;
        EXPECT_EQ(project->features().checkPoints.iterationInterval, expected.iterationInterval) << lines;
        EXPECT_EQ(project->features().checkPoints.elapsedTimeInterval, expected.elapsedTimeInterval) << lines;
        EXPECT_EQ(project->features().checkPoints.compress, expected.compress) << lines;
        EXPECT_EQ(project->settings(), ProjectSettings{}) << "what follows reads as it was: " << lines;
    }
}

TEST_F(ProjectFile, OnlyTheRequiredBlocksNeedBeThere)
{
    std::string text = "Hall 3\n" + defaults.substr(defaults.find("  Transient"));
    text = spliced(text, "  Check Points", "  Gravity", "  Heat Radiation\n    Off\n");
    read(spliced(text, "  Parallel Solver Emulator", "", ""));

    EXPECT_EQ(project->settings(), (ProjectSettings{.title = "Hall 3", .projectIdentifier = "Unidentified Project"}));
    EXPECT_EQ(project->GetTurbulenceModel(), nullptr);
    EXPECT_EQ(project->GetVariableStores().size(), 1u);

    Support::writeFile(store.getProjectFileName(), replaced(defaults, "ID\n    ", "ID\n    Another"));
    EXPECT_EQ(errorOf([&] { project->ReadProject(); }),
              "Project IDs of model and results do not match. " + store.getProjectFileName());
}

TEST_F(ProjectFile, DamageIsReported)
{
    const struct {
        const char *good, *bad, *message;
    } cases[] = {
        {"    Room\n", "\n", "Error reading Product Type!\n"},
        {"Points: 3", "Points: x", "Failed To Read Number Of Checkpoints"},
        {"Iteration Interval: 50", "Iteration Interval: x", "Failed To Read Checkpoint Iteration Interval"},
        {"    Laminar\n", "    Laminar \n", "Failed to read turbulence model name!\n"},
        {"    0.25\n", "    x\n", "Error reading flow object blockage limit\n"},
        {"    0.95\n", "    x\n", "Error reading Maximum Temperature Threshold\n"},
        {"    0.4\n", "    x\n", "Error reading Anisotropic Correction Relaxation\n"},
        {"    12.5\n", "    x\n", "Error reading ACU response time\n"},
        {"Initial Cell Value", "Wall Value", "Error reading thermal boundary setting\n"},
        {"Relaxation= 0.3", "Relaxation=", "Error reading thin solid heat flux relaxation\n"},
        {"Correction\n    1", "Correction\n", "Error reading whether Anisotropic Correction is Applied\n"},
        {"Iterations= 11", "Iterations=", "Error reading effectiveness number of iterations!\n"},
        {"1  -2  3", "0 0 0", "Length of solar direction vector below threshold!\n"},
        {"Metabolic Rate= 70", "Metabolic Rate= x", "Error reading metabolic rate!\n"},
        {"External Work= 1\n", "External Work= x\n", "Error reading external work!\n"},
        {"Resistance= 0.5\n", "Resistance= x\n", "Error reading clothing thermal resistance!\n"},
        {"Pressure= 1200", "Pressure= x", "Error reading air water vapour pressure!\n"},
        {"Above Floor Level= 1.1", "Above Floor Level= x", "Error reading above floor level!\n"},
        {"Solar Intensity factor= 0.5", "Solar Intensity factor= x", "Error reading ignore solar intesity factor!\n"},
        {"Intensity= 800", "Intensity= x", "Error reading solar radiation intensity!\n"},
        {"1  -2  3", "1  -2", "Error reading solar radiation direction!\n"},
        {"Diffuse Intensity= 50", "Diffuse Intensity= x", "Error reading solar radiation diffuse intensity!\n"},
        {"Subdivision: 2", "Subdivision: x", "Error reading solar radiation face subdivision!\n"},
        {"Sky Temperature: -5", "Sky Temperature:", "Error reading sky temperature!\n"},
        {"Solution Type: 1", "Solution Type: x", "Error solar radiation solution type!\n"},
        {"Max Number Of Iterations= 4\n", "Max Number Of Iterations= x\n",
         "Error solar radiation max number of iterations!\n"},
        {"Target Surface Type= 1", "Target Surface Type= x", "Error reading solar radiation target surface type!\n"},
        {"    Smooth Wall Distance= Yes\n", "", "Error reading wall distance option!\n"},
        {"    Pressure Coefficient Type= 2\n", "", "Error reading pressure coefficient type!\n"},
        {"Velocity= 2.5", "Velocity=", "Error reading refrence velocity!\n"},
        {"On\n    Precision= 1", "On\n    Precision= 2", "Error reading solver precision!\n"},
        {"Partitions= 4", "Partitions= x", "Error reading number of partitions!\n"},
        {"Matrix Size= 500", "Matrix Size= x", "Error reading minimum GPU matrix size\n"},
        {"Level= 2\n  External", "Level= \n  External", "Error reading coupling level!\n"},
        {"4 2 1", "4 2 2", "StructuredPartitioner: Error partitioning domain!\n"},
        {"Direction= -2", "Direction= -1", "StructuredPartitioner: Error reading number of domains!\n"},
        {"Direction= -2", "Direction -2", "Error reading Domain Decomposition Direction!\n"},
        {"Weighting= 1.5", "Weighting 1.5",
         "StructuredPartitioner: Error reading Domain Decomposition Area to Load-Balance Weighting!\n"},
        {"Partitioning= 4", "Partition= 4",
         "StructuredPartitioner: Error reading Domain Decomposition Partitioning!\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(errorOf([&] { read(replaced(fullText(), c.good, c.bad)); }), c.message);
    FileSystem::File::remove(store.getProjectFileName());
    EXPECT_EQ(errorOf([&] { Project(store).ReadProject(); }),
              "Failed to open project file: " + store.getProjectFileName() + "\n");

    const std::string text = fullText();
    for (std::size_t end = 0; end < text.find("  Gravity"); end = text.find('\n', end) + 1)
        EXPECT_THROW(read(text.substr(0, end)), std::exception) << "cut after " << end << " bytes";
}

TEST_F(ProjectFile, ADecompositionWithoutATypeLineIsStructuredAndAnyOtherTypeIsNot)
{
    const std::string block = "  Domain Decomposition\n";
    const DecompositionSettings untyped =
        read(spliced(fullText(), block, "", block + "    Direction= 2\n    Domains= 8\n    Partitioning= 4 2 1\n"))
            .features()
            .decomposition;
    EXPECT_EQ(untyped.type, DecompositionType::Structured);
    EXPECT_EQ(untyped.direction, 2);
    EXPECT_EQ(untyped.domains, 8);

    const DecompositionSettings other =
        read(spliced(fullText(), block, "",
                     block + "    Type= None\n    Direction= -1\n    Domains= 3\n    Partitioning= Unstructured\n"))
            .features()
            .decomposition;
    EXPECT_EQ(other.type, DecompositionType::Unstructured);
    EXPECT_EQ(other.domains, 3);
}

TEST_F(ProjectFile, TheResistorNetworkSwitchesTakeOnlyTheirExactWords)
{
    const std::string header = "  Thermal Resistor Network Control\n";
    const auto networks = [&](const std::string& text) { return read(text).features().resistorNetworks; };

    std::string text = replaced(fullText(), header + "    On\n", header + "    Enabled\n");
    text = replaced(text, "Use False Time Relaxation= Yes", "Use False Time Relaxation= yes");
    text = replaced(text, "Limit External Resistance= Yes", "Limit External Resistance= no");
    text = replaced(text, "Use Single Limiting Resistance= Yes", "Use Single Limiting Resistance= No ");
    text = replaced(text, "Allow Conduction Links= Yes", "Allow Conduction Links= No");
    const ThermalResistorNetworkCntrl spelt = networks(text);
    EXPECT_TRUE(spelt.enabled);
    EXPECT_FALSE(spelt.useFalseTimeRelaxation);  // only "Yes" is yes
    EXPECT_TRUE(spelt.limitExternalResistance);  // only the whole "... No" line is no
    EXPECT_TRUE(spelt.useSingleLimitingResistance);
    EXPECT_FALSE(spelt.allowConductionLinks);

    const ThermalResistorNetworkCntrl shorter = networks(
        replaced(fullText(), "    Limit External Resistance= Yes\n    External Resistance Limiting Factor= 0.02\n", ""));
    EXPECT_FALSE(shorter.limitExternalResistance);
    EXPECT_EQ(shorter.externalResistanceLimitingFactor, 0.01f);
    EXPECT_TRUE(shorter.useSingleLimitingResistance);
    EXPECT_TRUE(shorter.allowConductionLinks);

    const ThermalResistorNetworkCntrl off =
        networks(spliced(fullText(), header, "    Compact Component Generator", header + "    Off\n"));
    EXPECT_FALSE(off.enabled);
    EXPECT_EQ(off.maxLocalIterations, 10);
    EXPECT_EQ(off.compactComponentGenerator.weightFactor, 0.75);
}

TEST_F(ProjectFile, TheEmulatorIsOnUnlessItsBlockSaysOff)
{
    const EmulatorSettings& other =
        read(replaced(fullText(), "Emulator\n    On\n", "Emulator\n    Yes\n")).features().emulator;
    EXPECT_TRUE(other.on);
    EXPECT_TRUE(other.doublePrecision);
    EXPECT_EQ(other.numberOfPartitions, 4);
    EXPECT_EQ(other.couplingLevel, 2);

    const FeatureSettings& off =
        read(spliced(fullText(), "    On\n    Precision= 1", "  External", "    Off\n")).features();
    EXPECT_FALSE(off.emulator.on);
    EXPECT_EQ(off.converters.converters().size(), 1u); // the next block is read as it comes

    const FeatureSettings& without =
        read(spliced(fullText(), "  Parallel Solver Emulator", "  External", "")).features();
    EXPECT_FALSE(without.emulator.on);
    EXPECT_EQ(without.converters.converters().size(), 1u);
}

TEST_F(ProjectFile, TheGpuSwitchesAreOnOnlyForTheExactWordYesAndKeepTheirDefaultsWhenAbsent)
{
    const GPUSolverSettings lower =
        read(replaced(fullText(), "Solver Data= Yes\n", "Solver Data= yes\n")).features().gpu;
    EXPECT_FALSE(lower.storeGpuSolverData);
    EXPECT_TRUE(lower.skipGpuMemoryCheck);
    const GPUSolverSettings trailing =
        read(replaced(fullText(), "Memory Check= Yes\n", "Memory Check= Yes \n")).features().gpu;
    EXPECT_FALSE(trailing.skipGpuMemoryCheck);
    EXPECT_TRUE(trailing.saveAmgxLogFile);
    EXPECT_EQ(trailing.minimumGpuMatrixSize, 500);

    const GPUSolverSettings without =
        read(spliced(fullText(), "    Store GPU", "    Use Potential", "")).features().gpu;
    EXPECT_FALSE(without.storeGpuSolverData || without.skipGpuMemoryCheck || without.saveAmgxLogFile);
    EXPECT_EQ(without.minimumGpuMatrixSize, 1000);
}

TEST_F(ProjectFile, TheHeatRadiationBlockTakesOnlyTheExactWordsAndNamesAMethodThatItDoesNotKnow)
{
    const HeatRadiationSettings lower =
        read(replaced(fullText(), "Modelling Level= Full", "Modelling Level= full")).features().heatRadiation;
    EXPECT_TRUE(lower.simplified);
    const HeatRadiationSettings solverProject =
        read(replaced(replaced(fullText(), "Modelling Level= Full", "Modelling Level= full"), "    Room\n", "    KQ\n"))
            .features()
            .heatRadiation;
    EXPECT_FALSE(solverProject.simplified);

    const HeatRadiationSettings lacking =
        read(replaced(replaced(fullText(), "    UseRemeshing= No\n", ""), "    PruningFactor= 0.005\n", ""))
            .features()
            .heatRadiation;
    EXPECT_FALSE(lacking.useRemeshing);
    EXPECT_DOUBLE_EQ(lacking.pruningFactor, 1e-4);

    const HeatRadiationSettings off =
        read(spliced(fullText(), "  Heat Radiation\n    On", "  Joule Heating", "  Heat Radiation\n    Off\n"))
            .features()
            .heatRadiation;
    EXPECT_FALSE(off.active);
    EXPECT_THAT(textOf(*project), testing::HasSubstr("  Heat Radiation\n    Off\n  Joule Heating\n"));

    EXPECT_EQ(errorOf([&] { read(replaced(fullText(), "RadiationMethod= Hemisphere", "RadiationMethod= Monte")); }),
              "Error reading RadiationMethod: it is neither RayTracing nor Hemisphere!\n");
}

TEST_F(ProjectFile, TheConvectiveHtcOutputIsOnOnlyWhenItsStatusIsTheWordOn)
{
    const std::string block = "  Convective HTC\n    On\n    Free Stream Temperature= 35\n";
    for (const auto& [status, on] : {std::pair("    On  ", true),
                                     {"\tOn", true},
                                     {"    on", false},
                                     {"    Yes", false},
                                     {"    On off", false},
                                     {"    Off", false}}) {
        const std::string rest = on ? "\n    Free Stream Temperature= 35\n" : "\n";
        const ProjectSettings& settings =
            read(replaced(fullText(), block, "  Convective HTC\n" + std::string(status) + rest)).settings();
        EXPECT_EQ(settings.convectiveHtcOutput, on) << status;
        EXPECT_EQ(settings.convectiveHtcFreeStreamTemperature, on ? 35 : 20) << status;
    }
}

TEST_F(ProjectFile, HybridCellsBlockTakesItsValueLinesByPlaceAndNamesTheOneItCannotRead)
{
    const auto hybrid = [&](const std::string& what, const std::string& with) -> const HybridCellSettings& {
        return read(replaced(fullText(), what, with)).features().hybridCells;
    };
    EXPECT_FALSE(hybrid("Ignore Hybrid Cells= Yes", "Ignore Hybrid Cells= yes").ignoreHybridCells);
    EXPECT_FALSE(hybrid("Ignore Hybrid Cells= Yes", "Ignore Hybrid Cells= Yes ").ignoreHybridCells);
    // The three lines that every block has are taken by their places, whatever they are called.
    EXPECT_EQ(hybrid("    Cell Tolerance= 0.003", "    Tolerance Given 0.004").cellTolerance, 0.004);
    for (const auto& [good, bad, message] : {
             std::tuple<std::string, std::string, std::string>{"Option= 2", "Option= x",
                                                               "Error reading split face generation option!\n"},
             {"Max Open Area Fraction= 3", "Max Open Area Fraction=", "Error reading max open area fraction!\n"},
             {"Cell Tolerance= 0.003", "Cell Tolerance= x", "Error reading cell tolerance!\n"},
             {"      Merging Criterion= 0.07\n", "", "Error reading merging criterion!\n"},
         })
        EXPECT_EQ(errorOf([&] { hybrid(good, bad); }), message) << bad;
}

// The table comes first: a step whose table cannot be written leaves no terminal file that would pass for its results.
TEST(ConvectiveHtcFiles, ATableThatCannotBeWrittenEndsTheOutputBeforeTheTerminals)
{
    Support::TestModel model(Support::boxGrid({2, 1, 1}));
    model.addVariable(VariableNames::temperature, 20);
    model.projectSettings.convectiveHtcOutput = true;
    model.init();
    ConvectiveHtcOutput output;
    output.update(model, -1);
    const std::string table = model.store.getCnvHtcFileName(), terminals = model.store.getFileName("terminalxml");
    ASSERT_TRUE(FileSystem::File::exists(table) && FileSystem::File::exists(terminals));

    FileSystem::File::remove(terminals);
    FileSystem::File::remove(table);
    std::filesystem::create_directory(table); // where the table would go
    EXPECT_THROW(output.update(model, -1), std::runtime_error);
    EXPECT_FALSE(FileSystem::File::exists(terminals));
}

TEST_F(ProjectFile, JouleHeatingBlockReadsItsOptionalLines)
{
    const auto joule = [&](const std::string& what, const std::string& with) -> const JouleHeatingSettings& {
        return read(replaced(fullText(), what, with)).features().jouleHeating;
    };
    EXPECT_TRUE(joule("  Joule Heating\n    On\n", "  Joule Heating\n    On \n").enabled);
    const std::string unnamed =
        spliced(fullText(), "    Linear Solver= AMGX", "    Save Region", "    Linear Solver= \n");
    EXPECT_EQ(read(unnamed).features().jouleHeating.linearSolverName, "MR");

    const JouleHeatingSettings& kept = joule("    Termination Criterion= 0.005\n    Maximum Number Of Iterations= 21\n"
                                             "    Inner Iteration Termination Criterion= 0.06\n"
                                             "    Maximum Number Of Inner Iterations= 22\n",
                                             "");
    EXPECT_EQ(kept.limits.terminationCriterion, 1e-4f);
    EXPECT_EQ(kept.limits.maxIterations, 100);
    EXPECT_EQ(kept.limits.innerTerminationCriterion, 0.01f);
    EXPECT_EQ(kept.limits.maxInnerIterations, 100);
    EXPECT_EQ(kept.amgx.cycleType, 4);
    EXPECT_TRUE(kept.saveRegionGeometries);

    const std::string off = spliced(fullText(), "  Joule Heating\n", "  Exergy", "  Joule Heating\n    Off\n");
    EXPECT_FALSE(read(off).features().jouleHeating.enabled);
    EXPECT_EQ(errorOf([&] { joule("Solution Interval= 3", "Solution Interval= x"); }),
              "Error reading joule heating solution interval!\n");
    EXPECT_EQ(errorOf([&] { joule("Iterations= 22", "Iterations="); }),
              "Error reading joule heating number of inner iterations!\n");
}

TEST_F(ProjectFile, PotentialFlowBlockReadsItsOptionalLines)
{
    const auto block = [&](const std::string& with) -> PotentialFlowSettings {
        return read(spliced(fullText(), "    Use Potential Flow Solver", "    Use Mixed Precision", with))
            .features()
            .potentialFlow;
    };
    const PotentialFlowSettings lowerCase = block("    Use Potential Flow Solver= yes\n");
    EXPECT_FALSE(lowerCase.enabled);
    EXPECT_EQ(lowerCase.limits.maxIterations, 1000);
    EXPECT_EQ(block("").coarseCellThreshold, 50000);

    const PotentialFlowSettings unnamed =
        block("    Use Potential Flow Solver= Yes\n    Linear Solver= \n    Only Velocity Initialization= Yes \n");
    EXPECT_TRUE(unnamed.enabled);
    EXPECT_EQ(unnamed.linearSolverName, "CR");
    EXPECT_FALSE(unnamed.velocityOnly); // the trailing blank
    EXPECT_FALSE(unnamed.useRegionSolvers);

    EXPECT_EQ(errorOf([&] {
                  block("    Use Potential Flow Solver= Yes\n    Use Coarse Region Solvers= Yes\n"
                        "    Coarse Cell Threshold=\n");
              }),
              "Error reading potential solver coarse cell threshold!\n");
    EXPECT_EQ(errorOf([&] { block("    Use Potential Flow Solver= Yes\n    Termination Criterion= small\n"); }),
              "Error reading flow potential termination criterion!\n");
}

TEST_F(ProjectFile, AContinuedSteadyRunCountsOnFromItsHistory)
{
    Support::writeFile(store.getFileName("convergence"), "  Outer Iteration= 39\n  Outer Iteration= 40\n    T 1\n");
    const std::string text = replaced(defaults, "Last Iteration= 1\n", "Last Iteration= 100\n");
    EXPECT_EQ(read(text).GetIterationCntrl().lastIteration, 100);

    const IterationCntrl& iterations = read(replaced(text, "Restart", "Continue")).GetIterationCntrl();
    EXPECT_EQ(iterations.currentIteration, 41);
    EXPECT_EQ(iterations.lastIteration, 140);
}

TEST_F(ProjectFile, ATransientRunStartsOnlyFromAStepThatItHasReached)
{
    Project source(store);
    source.SetRestartStatus(false);
    TransientCntrl& transient = source.GetTransientCntrl();
    transient.SetTransient(true);
    transient.SetTimes({0, 1, 2, 3, 4});
    transient.SetOutputsAt(2);
    transient.SetOutputsAt(4);
    transient.SetStep(4);
    for (const auto& [asked, taken] : {std::pair{2, 2}, {3, -1}, {4, -1}}) {
        source.SetStartFromTimeStep(asked);
        EXPECT_EQ(read(textOf(source)).settings().startFromTimeStep.value_or(-1), taken);
    }
    source.SetStartFromTimeStep(2);
    const std::string damaged = replaced(textOf(source), "Start Transient From\n    2", "Start Transient From\n    x");
    EXPECT_EQ(errorOf([&] { read(damaged); }), "Error reading transient start from time step\n");
}

TEST_F(ProjectFile, AFullDiskLeavesTheOldFile)
{
    read(defaults).settings().title = "Changed";
    {
        const Support::FullDisk full(200);
        EXPECT_THROW(project->WriteProject(store.getProjectFileName()), std::runtime_error);
    }
    EXPECT_EQ(Support::readFile(store.getProjectFileName()), defaults);
    EXPECT_EQ(errorOf([&] { project->WriteProject(dir / "missing/m"); }), "Failed to open output project file!\n");
}

} // namespace

TEST(ExportSettings, MakeOnlyTheConvertersNamedExactlyAndLeaveTheNextBlockInPlace)
{
    const std::string next = "  Domain Decomposition\n";
    const struct {
        std::string block;
        std::vector<std::string> names;
        bool includeAllData;
    } cases[] = {
        {"", {}, false},
        {"  External Format Data\n    0\n", {}, false},
        {"  External Format Data\n    4\n    VTK\n    vtk\n    Other\n    VTM\n      Include All Data= Yes\n",
         {"VTK", "VTM"},
         true},
        {"  External Format Data\n    1\n    VTM\n      Include All Data= yes\n", {"VTM"}, false},
        {"  External Format Data\n    1\n    VTM\n      Include All Data=Yes\n", {"VTM"}, false},
        {"  External Format Data\n    1\n    VTM\n      Include Surface Data= Yes\n", {"VTM"}, false},
        {"  External Format Data\n    2\n    VTM\n    FVP extra\n", {"VTM", "FVP"}, false},
    };
    for (const auto& c : cases) {
        std::istringstream text(c.block + next);
        DataConverterList list;
        list.read(text);
        std::vector<std::string> names;
        for (const auto& converter : list.converters())
            names.emplace_back(converter->name());
        EXPECT_EQ(names, c.names) << c.block;
        const auto* vtm =
            names.empty() ? nullptr : dynamic_cast<const VTMDataConverter*>(list.converters().back().get());
        EXPECT_EQ(vtm && vtm->includeAllData, c.includeAllData) << c.block;
        std::string line;
        std::getline(text, line);
        EXPECT_EQ(line + '\n', next) << c.block;
    }

    for (const auto& [count, message] : {std::pair{"    x\n", "Error reading number of data converters!\n"},
                                         {"    -1\n", "Error reading number of data converters!\n"},
                                         {"    1\n\n", "Error reading data converter name!\n"}}) {
        std::istringstream text("  External Format Data\n" + std::string(count) + next);
        EXPECT_EQ(errorOf([&] { DataConverterList().read(text); }), message) << count;
    }

    const std::string vtmBlock = "  External Format Data\n    1\n    VTM\n      Include All Data= Yes\n";
    std::istringstream text(vtmBlock);
    DataConverterList list;
    list.read(text);
    std::ostringstream written;
    list.write(written);
    EXPECT_EQ(written.str(), vtmBlock);
}

// A project that goes on from the stored one takes its outer iteration and moves its last one on by as many.
TEST_F(ProjectFile, GoingOnFromTheStoredRunCountsOnFromItsIteration)
{
    for (const auto& [stored, last] : {std::pair{1, 100}, {5, 104}}) {
        Support::writeFile(store.getProjectFileName(), replaced(defaults, "First Iteration= 1\n",
                                                                "First Iteration= " + std::to_string(stored) + "\n"));
        Project going(store);
        going.GetIterationCntrl().lastIteration = 100;
        going.ResetIterationFromStore();
        EXPECT_EQ(going.GetIterationCntrl().currentIteration, stored);
        EXPECT_EQ(going.GetIterationCntrl().lastIteration, last);
    }
    FileSystem::File::remove(store.getProjectFileName());
    Project first(store);
    first.GetIterationCntrl().lastIteration = 100;
    first.ResetIterationFromStore();
    EXPECT_EQ(first.GetIterationCntrl().lastIteration, 100) << "without a stored run nothing changes";
}
