// The connected bodies of air, the cells that belong to none, and the reference temperature of buoyancy.

#include "Foundation/Profiling/ProfileScope.h"
#include "Foundation/Streams/FileStreams.h"
#include "Foundation/Streams/Lines.h"
#include "Foundation/Text/LineScanner.h"
#include "Ventrix/Attributes/Controls/CurveControl.h"
#include "Ventrix/Attributes/Flow/Environment.h"
#include "Ventrix/Attributes/Materials/Material.h"
#include "Ventrix/Grid/ComputationalGrid.h"
#include "Ventrix/HybridCells/HybridCellCntrl.h"
#include "Ventrix/Matrix/SolutionMatrix.h"
#include "Ventrix/Parallel/Mpi.h"
#include "Ventrix/Project/Project.h"
#include "Ventrix/Regions/RegionCntrl.h"
#include "Ventrix/Regions/SolutionRegionCntrl.h"
#include "Ventrix/Variables/VariableCntrl.h"

#include <algorithm>

namespace Ventrix {
namespace {

/// The ranks of a parallel run, and later readers, take the partition from these files.
void storeSolutionRegions(Project& project)
{
    SolutionRegionCntrl& control = project.GetSolutionRegionCntrl();
    const ProjectData::ProjectStore& store = project.GetStore();
    if (project.settings().binaryOutput)
        control.writeSolutionRegions(store.getSolutionRegionsFileName());
    else
        control.writeSolutionRegionsText(store.getSolutionRegionsFileName());
    for (const auto& region : control.solutionRegions)
        region->fixValueCell = 0;
    control.writeFixValueCells(store.getFixValueFileName());
}

void findSolutionRegions(Project& project)
{
    SolutionRegionCntrl& control = project.GetSolutionRegionCntrl();
    control.createFlowSolutionRegions();
    control.assignClusterMaterials();
    if (project.IsViewOnly())
        return;
    // A pass that only builds the hybrid cells stores no regions: they are found again, on the finished cells, by the
    // preparation of the solve that follows, and files written now would describe cells that are about to change.
    if (!project.runState().skipModelSetUp) {
        storeSolutionRegions(project);
    } else if (control.storeRegionGeometry) {
        const Profiling::ProfileScope scope("WriteSolutionRegionGeometry");
        control.writeRegionGeometry(project.GetStore().getFileName("flowgeometry"));
    }
}

void readSolutionRegions(Project& project)
{
    SolutionRegionCntrl& control = project.GetSolutionRegionCntrl();
    const ProjectData::ProjectStore& store = project.GetStore();
    if (project.settings().binaryOutput)
        control.readSolutionRegions(store.getSolutionRegionsFileName());
    else
        control.readSolutionRegionsText(store.getSolutionRegionsFileName());
    control.readFixValueCells(store.getFixValueFileName());
    // The cells of no region leave the flow as they do in the search of one process (sealed spaces become dummy
    // cells there); cells already dummy and solid cells are left as they are.
    control.markUncoveredFlowCells();

    std::vector<Material*>& cellMaterials = project.GetSolutionMatrix()->ChangeCellMaterials();
    for (const auto& region : control.solutionRegions) {
        Material* material = project.find<Material>(region->materialNumber);
        if (!material)
            throw std::runtime_error("Failed to find solution region material!\n");
        for (const int cell : region->cells)
            cellMaterials[cell] = material;
    }
}

/// What the pressure openings say of the air outside.
std::vector<const EnvironmentEntry*> openingTemperatures(const RegionCntrl& regions)
{
    std::vector<const EnvironmentEntry*> entries;
    for (const FaceRegion* region : regions.fixedFlowFaceRegions) {
        const auto* environment = region->attribute<Environment>();
        if (!environment || !region->has(RegionAttributeType::FixPressure))
            continue;
        if (const EnvironmentEntry* entry = environment->entryFor(VariableNames::temperature);
            entry && entry->initialValue)
            entries.push_back(entry);
    }
    return entries;
}

} // namespace

void Project::PrepareSolutionRegions()
{
    HybridCellCntrl* const hybrid = GetHybridCellCntrl();
    const bool isClassified = !runState_.skipModelSetUp || hybridCells_->building;
    if (hybrid && isClassified && (hybrid->buildsOwnRegions() || HasMultiLevelGrid()))
        hybrid->prepareHybridCells();
    CheckForMultipleFlowRegionsAndIsolatedCells();
    // The coupling gives the spaces their faces itself, those of the hosted cells among them.
    if (hybrid && isClassified && hybrid->buildsOwnRegions())
        hybrid->coupleHybridCells();
    else if (solutionRegions_->useMultipleReferenceTemperatures && !IsViewOnly())
        solutionRegions_->collectRegionFaces();
}

void Project::CheckForMultipleFlowRegionsAndIsolatedCells()
{
    const Profiling::ProfileScope scope("CheckForIsolatedCells");
    if (Mpi::isParallel())
        readSolutionRegions(*this);
    else
        findSolutionRegions(*this);
    solutionRegions_->updateReferenceTemperatures();
    PrepareStagnantCells();
}

std::vector<int> Project::GetFlowSolutionRegionListForPostProcessor() const
{
    std::vector<int> numbers;
    for (const auto& region : solutionRegions_->solutionRegions)
        numbers.push_back(region->number);
    return numbers;
}

void Project::WriteIsolatedCells(const std::string& path) const
{
    if (grid_)
        grid_->writeIsolatedCells(path);
}

void Project::ReadIsolatedCells()
{
    FileSystem::Kvifstream log(store_.getLogFileName());
    std::string line;
    while (CustomStreams::getlineWithoutCR(log, line) && !line.starts_with("Isolated")) {
    }
    int count = 0;
    Utilities::scanLine(CustomStreams::readLine(log), count);
    // A count beyond the grid's cells comes from a damaged or foreign log: it is refused like a bad count, rather
    // than sizing the list by whatever number the file holds.
    if (!grid_ || count < 1 || count > grid_->cellCount())
        return;

    std::vector<int> cells(count, -1);
    for (int& cell : cells)
        if (Utilities::scanLine(CustomStreams::readLine(log), cell) != 1)
            break;
    grid_->setIsolatedCells(std::move(cells));
}

void Project::SetAutoReferenceTemperature()
{
    if (!gravity_.hasAutoReferenceTemperature || solutionRegions_->useMultipleReferenceTemperatures ||
        !variables_->findVariable(VariableNames::temperature))
        return;
    std::optional<float> lowest;
    for (const EnvironmentEntry* entry : openingTemperatures(*regions_)) {
        // An entry on a schedule is evaluated again as the run goes on; a result that the run gives it stands in for
        // the schedule, as for an entry without one.
        gravity_.transientReference |= isTransient() && find<CurveControl>(entry->transientCurve);
        const float temperature = *entry->value();
        lowest = std::min(temperature, lowest.value_or(temperature));
    }
    gravity_.referenceTemperature = lowest.value_or(gravity_.referenceTemperature);
}

void Project::UpdateReferenceTemperature()
{
    if (gravity_.transientReference)
        SetAutoReferenceTemperature();
}

} // namespace Ventrix
