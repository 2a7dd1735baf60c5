// The objects that move, and the cells that surfaces cut.

#include "Ventrix/Grid/ComputationalGrid.h"
#include "Ventrix/HybridCells/HybridCellCntrl.h"
#include "Ventrix/Matrix/SolutionMatrix.h"
#include "Ventrix/MovingGeometry/MovingGeometryCntrl.h"
#include "Ventrix/Project/FeatureSettings.h"
#include "Ventrix/Project/Project.h"
#include "Ventrix/Regions/RegionCntrl.h"
#include "Ventrix/Variables/VariableCntrl.h"

namespace Ventrix {

void Project::ReadMovingGeometry()
{
    if (!movingGeometry_->readMovingGeometry())
        return;
    const BitSet halo = grid_->haloCells();
    grid_->resetFlags();
    grid_->haloCells() = halo;
    matrix_->InitCellMaterials();
    matrix_->SetFaceAndCellProperties();
}

HybridCellCntrl* Project::GetHybridCellCntrl() const
{
    return features_->hybridCells.enabled ? hybridCells_.get() : nullptr;
}

void Project::ReadHybridCells()
{
    hybridCells_->clear();
    if (!GetHybridCellCntrl())
        return;
    hybridCells_->readHybridCellsFile(store_.getHybridCellsFileName());
    hybridCells_->readObjectSurfaces(store_.getObjectMeshSurfacesFileName());
    // Read also where the connectivity came from a file, which carries the split faces already: the connectivity
    // then takes none of them twice, as it appends only those beyond its own faces.
    if (HasMultiLevelGrid())
        hybridCells_->readSplitFaces(store_.getFileName("hybridfaces"));
    hybridCells_->checkIndices();
    hybridCells_->addSplitFacesToConnectivity();
}

void Project::WriteHybridCellsToStore(const ProjectStore& store) const
{
    if (!GetHybridCellCntrl())
        return;
    features_->hybridCells.binaryOutput = settings_.binaryOutput;
    hybridCells_->writeHybridCellsFile(store.getHybridCellsFileName());
    hybridCells_->writeObjectSurfaces(store.getObjectMeshSurfacesFileName());
    // These two are written into every store, not only into those cut for the processes of a run: a run that does not
    // build the hybrid cells takes the split faces of a multi-level grid, and the open fractions of the flow boundaries
    // that they narrow, from these files alone, and passes over a file that is missing without a word. The store that
    // the cells were built in, and any copy of a project written to another store, would then be solved without them.
    if (HasMultiLevelGrid())
        hybridCells_->writeSplitFaces(store.getFileName("hybridfaces"), *grid_);
    if (features_->hybridCells.adjustFlowBoundaries)
        regions_->writeOpenAreaFractions(store.getFileName("regopenareafrac"));
}

void Project::BuildHybridCells()
{
    ReadProject();
    ReadBoundaryData();
    if (!GetHybridCellCntrl())
        return;
    hybridCells_->building = true;
    runState_.mode = Mode::NoSolverData;
    runState_.skipModelSetUp = true; // the air spaces are not stored
    matrix_->InitCellMaterials();
    regions_->updateRegionSizes();
    matrix_->SetFaceAndCellProperties();
    PrepareSolutionRegions();
    if (matrix_->UsesHybridCells()) {
        hybridCells_->extendRegionsToHybridCells();
        WriteRegions(store_);
    }
    WriteHybridCells();
}

} // namespace Ventrix
