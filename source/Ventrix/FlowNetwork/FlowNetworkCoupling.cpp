#include "Ventrix/FlowNetwork/FlowNetworkCoupling.h"

#include "Foundation/Profiling/SolverProfiler.h"
#include "Foundation/Progress/ToolProgress.h"
#include "Foundation/Streams/FileStreams.h"
#include "Ventrix/Attributes/AttributeLists.h"
#include "Ventrix/Attributes/Controls/IterationCntrl.h"
#include "Ventrix/Attributes/Controls/TransientCntrl.h"
#include "Ventrix/Attributes/Flow/FixFlow.h"
#include "Ventrix/FlowNetwork/CWFlowNetworkModel.h"
#include "Ventrix/FlowNetwork/NetworkValueExchange.h"
#include "Ventrix/ModelContext.h"
#include "Ventrix/Regions/FaceRegion.h"
#include "Ventrix/Regions/RegionCntrl.h"
#include "Ventrix/Store/ProjectStore.h"
#include "Ventrix/Variables/VariableNames.h"

#include <algorithm>

namespace Ventrix {

namespace {

std::vector<FlowNetworkModelBase*> networkModelsOf(const AttributeLists& attributes)
{
    std::vector<FlowNetworkModelBase*> models;
    std::ranges::copy(attributes.all<FlowNetworkModel>(), std::back_inserter(models));
    std::ranges::copy(attributes.all<CWFlowNetworkModel>(), std::back_inserter(models));
    return models;
}

} // namespace

FlowNetworkCoupling::FlowNetworkCoupling(ModelContext& project)
    : project_(project), log_(std::make_unique<std::ostream>(nullptr))
{
}

FlowNetworkCoupling::~FlowNetworkCoupling() = default;

// ---- Files

bool FlowNetworkCoupling::ReadFlowNetworks()
{
    const bool found = control.read(project_.GetStore());
    if (!control.readWarning().empty())
        project_.reportWarning(control.readWarning());
    return found;
}

void FlowNetworkCoupling::linkModels()
{
    for (FlowNetworkModelBase* model : networkModelsOf(project_.attributes())) {
        model->link(control);
        model->updateFluidProperties();
    }
}

bool FlowNetworkCoupling::writesFiles() const
{
    return !control.networks.empty() && project_.IsWritingProcess();
}

void FlowNetworkCoupling::writeNetworks(const ProjectData::ProjectStore& store,
                                        const FlowNetworkCntrl::Networks& state) const
{
    if (!control.write(store, state))
        throw std::runtime_error("Failed to write " + store.getFlowNetworkFileName());
}

void FlowNetworkCoupling::writeHistories(const ProjectData::ProjectStore& store) const
{
    if (!control.writeHistories(store))
        project_.reportWarning("The histories of the flow networks could not be written.");
}

void FlowNetworkCoupling::writeTo(const ProjectData::ProjectStore& store) const
{
    if (control.networks.empty())
        return;
    writeNetworks(store, control.networks);
    if (!control.history().empty()) // a continued run keeps those that it finds
        writeHistories(store);
}

void FlowNetworkCoupling::writeState() const
{
    if (!writesFiles())
        return;
    writeNetworks(project_.GetStore(), control.networks);
    writeHistories(project_.GetStore());
}

void FlowNetworkCoupling::continueFrom(int step)
{
    for (auto& [id, data] : control.networks) {
        if (data.linkedTo3D() && !data.savedNetwork)
            data.savedNetwork = data.network;
        data.setTimeSteps(project_.GetTransientCntrl());
    }
    control.synchroniseTimeSteps(project_.GetStore(), step);
}

// ---- Initialisation

void FlowNetworkCoupling::InitialiseFlowNetworks()
{
    if (writesFiles())
        log_ = std::make_unique<FileSystem::Kvofstream>(project_.GetStore().get1d3dLogFileName());
    log() << "Initialising Flow Networks\n";
    CheckFlowNetworkConnections();

    const bool restarts = project_.settings().restart;
    const bool needsSolve = std::ranges::any_of(control.networks, [](const auto& entry) {
        return entry.networkData.linkedTo3D() && entry.networkData.isUnsolved();
    });
    if (restarts || needsSolve)
        UpdateFlowNetworks(true);
    if (restarts)
        control.clearHistories();

    const TransientCntrl& transient = project_.GetTransientCntrl();
    const bool solvesAll = restarts || (project_.isTransient() && transient.GetStep() == transient.GetFirstTimeStep());
    if (!solvesAll && needsSolve)
        return SolveFlowNetworks(true);
    for (std::size_t index = 0; index < control.networks.size(); ++index) {
        if (solvesAll)
            AttachFlowNetworkProgress(index, 1, true);
        if (solvesAll || !control.find(index)->linkedTo3D())
            SolveFlowNetwork(index, solvesAll);
    }
    lastSolved_ = control.networks;
    writeState();
    UpdateFromFlowNetworks();
}

void FlowNetworkCoupling::CheckFlowNetworkConnections()
{
    linkModels();
    for (const FlowNetworkModelBase* model : networkModelsOf(project_.attributes()))
        if (!model->networkData())
            throw std::runtime_error("Failed to find Flow Network for Flow Network Boundary Connection " + model->name +
                                     "\n");
    if (!project_.settings().restart)
        return;
    for (const FaceRegion* region : project_.GetRegionCntrl().flowNetworkFaceRegions)
        if (auto* flow = region->attribute<FixFlow>();
            flow && networkBoundaryOf(*region)->connection == NetworkBoundary::Connection::CompactModel) {
            flow->updated = false;
            flow->updateFlowRate(region->index);
        }
}

void FlowNetworkCoupling::solveInitialState()
{
    UpdateFlowNetworks(true);
    SolveFlowNetworks(true);
    control.updateSavedNetworks();
    control.resetNetworks();
}

// ---- The solve loop

void FlowNetworkCoupling::startTimeStep()
{
    control.startTimeStep();
    // A continued run may go on from an earlier step than the one at which the stored networks stand.
    const int step = project_.GetTransientCntrl().GetStep();
    for (auto& [id, data] : control.networks)
        if (data.linkedTo3D() && !data.network.steadyState())
            data.applyToNetworks([step](FNSolver::TransientControl& each) { each.setCurrentTimeStep(step); });
}

bool FlowNetworkCoupling::IsFlowNetworkSolveDue() const
{
    const IterationCntrl& iteration = project_.GetIterationCntrl();
    return project_.isTransient() ? iteration.currentIteration > iteration.baseIteration
                                  : iteration.totalCount != iteration.baseIteration + 1;
}

void FlowNetworkCoupling::SolveFlowNetworks(bool writeNetworkState)
{
    if (control.networks.empty())
        return;
    const IterationCntrl& iteration = project_.GetIterationCntrl();
    log() << "Solving Flow Networks at iteration " << iteration.currentIteration - 1 << '\n';
    const ProfilerTimer timer = project_.GetProfiler().startTimer();
    const int number = project_.isTransient() ? iteration.totalCount - 1 : std::max(iteration.currentIteration - 1, 0);
    for (std::size_t index = 0; index < control.networks.size(); ++index) {
        AttachFlowNetworkProgress(index, number, iteration.isHistoryDue());
        SolveFlowNetwork(index, false);
    }
    lastSolved_ = control.networks;
    timer.addToPhase(ProfilerPhase::Networks);

    if (writeNetworkState)
        writeState();
    else if (writesFiles())
        writeHistories(project_.GetStore());
    UpdateFromFlowNetworks();
}

void FlowNetworkCoupling::AttachFlowNetworkProgress(std::size_t index, int iteration, bool historyIteration)
{
    auto& [id, data] = control.networks[index];
    data.attachProgress(progress_);
    data.setAdditionalProgressMaker(iteration, id, &control, progress_, historyIteration);
}

void FlowNetworkCoupling::SolveFlowNetwork(std::size_t index, bool forceResultStream)
{
    FlowNetworkData& data = *control.find(index);
    if (!data.network.steadyState()) {
        if (data.linkedTo3D())
            data.applyToNetworks([](FNSolver::TransientControl& each) { each.setSolveSingleTimeStep(); });
        const TransientCntrl& transient = project_.GetTransientCntrl();
        const bool isSaved = !project_.isTransient() || transient.IsObjectResultsOutput(transient.GetStep()) ||
                             transient.GetStep() == transient.GetLastTimeStep();
        if (project_.IsWritingProcess() && (isSaved || forceResultStream))
            data.setTransientStreamMaker(project_.GetStore(), static_cast<int>(index));
    }
    try {
        const Tools::ProgressSectionGuard standing(progress_, progressPosition_, progressPosition_);
        // The networks carry no humidity, so what the flow field decides is whether there are temperatures to
        // solve for at all.
        data.solve(project_.findVariable(VariableNames::temperature) != nullptr);
    } catch (const std::exception& error) {
        writeState();
        // A network that stands alone keeps its faults, which are reported with the results. A linked one ends the
        // run, and the message of the solve says what failed but not where, so the faults of its nodes and edges
        // follow it.
        if (data.linkedTo3D())
            throw LinkedWaterNetworkError(std::string("Error encountered in linked liquid-side Flow Network:\n") +
                                          error.what() + control.GetRegionErrorMsg());
    }
}

void FlowNetworkCoupling::UpdateFromFlowNetworks()
{
    log() << "  Updating from Flow Networks\n";
    passNetworkResultsToRegions(project_, control, log());
}

void FlowNetworkCoupling::UpdateFlowNetworks(bool initialising)
{
    log() << "  Updating Flow Networks\n";
    if (control.networks.empty() || !project_.findVariable(VariableNames::pressure))
        return;
    if (!initialising)
        control.updateSavedNetworks();
    control.resetNetworks();
    passRegionResultsToNetworks(project_, initialising, log());
}

void FlowNetworkCoupling::stopWithinTimeStep()
{
    control.skipAdvance = true;
    control.resetNetworks();
    lastSolved_ = control.networks;
}

void FlowNetworkCoupling::finishStep(bool diverged)
{
    if (control.networks.empty())
        return;
    if (!diverged) {
        const Tools::ProgressSectionGuard standing(progress_, progressPosition_, progressPosition_);
        control.commitStep(progress_);
    }
    if (!writesFiles())
        return;
    writeNetworks(project_.GetStore(), lastSolved_.empty() ? control.networks : lastSolved_);
    writeHistories(project_.GetStore());
    log().flush();
}

} // namespace Ventrix
