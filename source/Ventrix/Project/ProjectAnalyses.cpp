// The project's side of the analyses of its grid and of its solved flow.

#include "Foundation/FileSystem/File.h"
#include "Foundation/Streams/CheckedCount.h"
#include "Foundation/Streams/FileStreams.h"
#include "Foundation/Streams/Lines.h"
#include "Foundation/Text/LineScanner.h"
#include "Foundation/Zip/OutputFile.h"
#include "Ventrix/Analysis/Analyses.h"
#include "Ventrix/Analysis/CaptureIndices.h"
#include "Ventrix/Analysis/EffectivenessIndices.h"
#include "Ventrix/Analysis/InfoReports.h"
#include "Ventrix/Analysis/TracerRun.h"
#include "Ventrix/Matrix/Structured/StructuredSolutionMatrix.h"
#include "Ventrix/Parallel/Mpi.h"
#include "Ventrix/Project/FeatureSettings.h"
#include "Ventrix/Project/Project.h"
#include "Ventrix/Regions/RegionCntrl.h"
#include "Ventrix/Variables/VariableCntrl.h"

namespace Ventrix {

namespace {

void writeReport(const std::string& path, const std::string& text, const std::string& subject)
{
    FileSystem::OutputFile file(path);
    if (!file)
        throw std::runtime_error("Failed to open log file to output " + subject + " information!\n");
    file << text;
    file.commit();
}

const ComputationalGrid& requireGrid(const ComputationalGrid* grid)
{
    if (!grid)
        throw std::runtime_error("Computational Grid is not set! Please set computational grid first!");
    return *grid;
}

} // namespace

// ---- Before the solve

void Project::PrepareExergyLossCalculator()
{
    ExergyLossCalculator& exergy = analyses_->exergy;
    std::erase(variableStores_, &exergy);
    if (!exergy.isActive())
        return;
    exergy.createVariables(grid_->cellCount());
    addVariableStore(exergy);
}

void Project::PrepareStagnantCells()
{
    auto* matrix = dynamic_cast<StructuredSolutionMatrix*>(matrix_.get());
    if (!settings_.allowStagnantCells || IsViewOnly() || runState_.skipModelSetUp)
        return;
    StagnantCellCntrl& stagnant = analyses_->stagnant;
    const std::string path = store_.getFileName("stagnantcells");
    if (Mpi::isParallel()) {
        stagnant.readStagnantCells(path, grid_->cellCount());
    } else {
        stagnant.detectStagnantCells(*grid_, regions_->faceRegions);
        stagnant.writeStagnantCells(path);
    }
    if (matrix)
        matrix->stagnantCells = stagnant.cells;
}

void Project::ResetAnalyses()
{
    // The exergy loss is calculated on a structured grid only. A multi-level grid is refused here, before the solve,
    // where the refusal at the end of it, when the loss is calculated, would cost the run its results.
    if (analyses_->exergy.isActive() && HasMultiLevelGrid())
        throw std::runtime_error("Exergy loss: Not available for MLU grid!\n");
    PrepareExergyLossCalculator();
    FileSystem::File::remove(store_.getFileName("influencezones"));
}

// ---- After it

void Project::RunAdditionalAnalyses()
{
    const bool indices = features_->effectiveness.on, zones = settings_.calculateAcuZonesOfInfluence;
    if (indices || zones)
        TracerRun::startProgressFile(*this);
    if (indices && !isTransient())
        CalculateEffectivenessIndices();
    if (zones && !isTransient())
        CalculateInfluenceZones();
    SolveThermalComfort();
    if (ExergyLossCalculator& exergy = analyses_->exergy; exergy.isActive()) {
        exergy.calculate(*matrix_);
        exergy.writeFields(store_, steadyStep);
    }
}

void Project::CalculateEffectivenessIndices()
{
    calculateEffectivenessIndices(*matrix_, features_->effectiveness.limits, progress_);
}

void Project::CalculateInfluenceZones()
{
    std::vector<RegionId> units;
    for (const Region* region : regions_->allRegions)
        if (region->partType == PartType::CoolingUnit)
            units.push_back(region->regionId);
    analyses_->zones.calculate(units, *matrix_, features_->effectiveness.limits, progress_);
    // A file that cannot be written is told in the run's messages, where saying nothing would leave the user the
    // zones of an earlier run, or none, with no sign that this run's analysis was lost.
    if (const std::string path = store_.getFileName("influencezones"); !analyses_->zones.write(path))
        reportWarning("Failed to write the zones of influence to " + path);
}

// ---- Aisles

void Project::AnalyseAisles()
{
    ReadAisles();
    if (analyses_->aisles.empty())
        return;
    Read();
    // The flow must stay as it was solved.
    settings_.restart = false;
    settings_.continueFromOldSolutionData = true;
    features_->fieldInitialiser.on = false;
    ReInit();
    if (initState_ == InitState::Initialised) // unless that was cancelled
        calculateCaptureIndices(analyses_->aisles, *matrix_, progress_);
    WriteAisles();
}

void Project::WriteAisles() const
{
    FileSystem::OutputFile file(store_.getFileName("aisles"));
    if (!file)
        throw std::runtime_error("Failed to open aisle output file!\n");
    file << "Aisles " << analyses_->aisles.size() << '\n';
    for (const Aisle& aisle : analyses_->aisles)
        aisle.write(file);
    file.commit();
}

void Project::ReadAisles()
{
    FileSystem::Kvifstream file(store_.getFileName("aisles"));
    if (!file)
        throw std::runtime_error("Failed to open aisle input file!\n");
    int count = 0;
    if (Utilities::scanLine(CustomStreams::readLine(file), Utilities::anyWord, count) < 2)
        throw std::runtime_error("Error reading number of aisles!\n");
    std::vector<Aisle> aisles(CustomStreams::checkedCount(file, count, "number of aisles!"));
    for (Aisle& aisle : aisles)
        aisle.read(file);
    analyses_->aisles = std::move(aisles);
}

// ---- Reports

std::string Project::GetVariableInfo() const
{
    return variableInfo(variables_->variables, requireGrid(grid_));
}

std::string Project::GetMeshInfo() const
{
    return meshInfo(requireGrid(grid_), regions_->allRegions);
}

void Project::WriteVariableInfo() const
{
    writeReport(store_.getLogFileName() + "_var", GetVariableInfo(), "variable");
}

void Project::WriteMeshInfo() const
{
    writeReport(store_.getLogFileName() + "_mesh_info", GetMeshInfo(), "mesh");
}

} // namespace Ventrix
