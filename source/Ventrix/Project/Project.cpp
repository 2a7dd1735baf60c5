#include "Ventrix/Project/Project.h"

#include "Foundation/Progress/ToolProgress.h"
#include "Ventrix/Analysis/Analyses.h"
#include "Ventrix/Exchange/SolverExchangeCntrl.h"
#include "Ventrix/Export/ConvectiveHtcOutput.h"
#include "Ventrix/FlowNetwork/FlowNetworkCoupling.h"
#include "Ventrix/Grid/MultiLevelGrid.h"
#include "Ventrix/HybridCells/HybridCellCntrl.h"
#include "Ventrix/Matrix/MultiLevel/MultiLevelSolutionMatrix.h"
#include "Ventrix/Matrix/Structured/StructuredSolutionMatrix.h"
#include "Ventrix/Monitors/ControlEntryValue.h"
#include "Ventrix/MovingGeometry/MovingGeometryCntrl.h"
#include "Ventrix/Parallel/Mpi.h"
#include "Ventrix/Parallel/ParallelCntrl.h"
#include "Ventrix/Project/FeatureSettings.h"
#include "Ventrix/Radiation/Radiation.h"
#include "Ventrix/Regions/BoundaryFieldBuffer.h"
#include "Ventrix/Regions/RegionCntrl.h"
#include "Ventrix/Regions/SolutionRegionCntrl.h"
#include "Ventrix/Turbulence/Turbulence.h"
#include "Ventrix/Turbulence/WallDistanceCalculator.h"
#include "Ventrix/Variables/VariableCntrl.h"

#include <iostream>

namespace Ventrix {

Project::Project(ProjectStore store)
    : store_(std::move(store)), features_(std::make_unique<FeatureSettings>()),
      parallel_(std::make_unique<ParallelCntrl>()), regions_(std::make_unique<RegionCntrl>()),
      boundaryFieldBuffer_(std::make_unique<BoundaryFieldBuffer>()), variables_(std::make_unique<VariableCntrl>()),
      solutionRegions_(std::make_unique<SolutionRegionCntrl>()),
      flowNetworks_(std::make_unique<FlowNetworkCoupling>(*this))
{
    solutionRegions_->project = this;
    exchange_ = std::make_unique<SolverExchangeCntrl>(*this, iteration_, transient_);
    radiation_.reset(new Radiation{
        {*this, features_->thermalComfort}, {*this, features_->solarRadiation}, {*this, features_->heatRadiation}});
    analyses_ = std::make_unique<Analyses>(features_->exergyLoss);
    convectiveHtc_ = std::make_unique<ConvectiveHtcOutput>();
    wallDistance_ = std::make_unique<WallDistanceCalculator>();
    movingGeometry_ = std::make_unique<MovingGeometryCntrl>(*this);
    hybridCells_ = std::make_unique<HybridCellCntrl>(*this, features_->hybridCells);
    addVariableStore(*variables_);
    SetTurbulenceModel(std::make_unique<Turbulence>());
}

Project::~Project() = default;

void Project::addVariableStore(VariableStore& store)
{
    store.reportWarning = [this](std::string_view text) { reportWarning(text); };
    variableStores_.push_back(&store);
}

void Project::SetTurbulenceModel(std::unique_ptr<Turbulence> model)
{
    std::erase(variableStores_, turbulence_.get());
    turbulence_ = std::move(model);
    if (matrix_ && matrix_->turbulence)
        matrix_->turbulence = turbulence_.get();
    if (turbulence_) {
        turbulence_->attach(*this);
        addVariableStore(*turbulence_);
    }
}

bool Project::PrepareWallDistanceCalculator()
{
    const bool on = features_->wallDistance || (turbulence_ && turbulence_->needsWallDistance());
    features_->wallDistance = on;
    wallDistance_->setActive(on);
    std::erase(variableStores_, wallDistance_.get());
    if (on) {
        wallDistance_->createVariables(grid_->cellCount());
        addVariableStore(*wallDistance_);
    }
    return on;
}

std::span<const float> Project::GetWallDistances() const
{
    return wallDistance_->wallDistance.values;
}

void Project::SetComputationalGrid(std::unique_ptr<ComputationalGrid> grid)
{
    releaseMatrix();
    ownedGrid_ = std::move(grid);
    grid_ = ownedGrid_.get();
}

void Project::InitSolutionMatrix()
{
    if (!grid_)
        throw std::runtime_error("Computational Grid is not set! Please set computational grid first!");
    releaseMatrix();
    // StructuredGrid and MultiLevelGrid are the only grids, both final: no other kind can reach here to be refused.
    if (HasMultiLevelGrid())
        matrix_ = std::make_unique<MultiLevelSolutionMatrix>(*this, static_cast<MultiLevelGrid&>(*grid_));
    else
        matrix_ = std::make_unique<StructuredSolutionMatrix>(*this, static_cast<StructuredGrid&>(*grid_));
}

void Project::releaseMatrix()
{
    for (Variable* variable : variables_->variables) {
        variable->solutionMatrix = nullptr;
        variable->linearSolver = nullptr;
    }
    regionSolvers_.reset();
    movingGeometry_->objects.clear();
    matrix_.reset();
}

void Project::ClearMemory()
{
    SetComputationalGrid(nullptr);
    SetTurbulenceModel(nullptr);
    PrepareJouleHeating(); // without a grid, that drops it
    variables_->clearMemory();
    radiation_->heat.clearSurfaces();
    regions_->topRegion().ReleaseStorage();
    regions_->topRegion().SetGrid(nullptr);
    boundaryFields_.clear();
    hybridCells_->clear();
    boundaryFieldBuffer_->clear();
    flowNetworks_->control = {};
    runState_.runTimeErrorMessage.clear();
    initState_ = InitState::Closed;
}

void Project::SetDisplayIteration(int iteration)
{
    displayIteration_ = iteration < 0 ? std::nullopt : std::optional(iteration);
}

bool Project::IsWritingProcess() const
{
    return runState_.allFilesForEachProcess || Mpi::rank() == 0;
}

void Project::reportMessage(std::string_view text) const
{
    if (progress_)
        progress_->message(std::string(text));
}

void Project::reportWarning(std::string_view text) const
{
    if (progress_)
        progress_->warning(std::string(text));
    else
        std::cerr << text << '\n';
}

FlowNetworkCntrl& Project::GetFlowNetworkCntrl() const
{
    return flowNetworks_->control;
}

Variable* Project::findVariable(std::string_view name) const
{
    return variables_->findVariable(name);
}

Region* Project::findRegion(int index) const
{
    return regions_->region(index);
}

float Project::regionValue(const ControlEntry& entry, bool exact) const
{
    return controlEntryValue(*this, entry, exact);
}

} // namespace Ventrix
