#include "SolveJob/FlowNetworkTask.h"

#include "CFDGenerator/FlowNetworks/NetworkBuilder.h"
#include "CFDGenerator/FlowNetworks/NetworkResults.h"
#include "EntityModel/Entity.h"
#include "EntityModel/UndoStack.h"
#include "FNSolver/Errors.h"
#include "Foundation/FileSystem/Directory.h"
#include "Foundation/FileSystem/File.h"
#include "Foundation/FileSystem/Path.h"
#include "Foundation/Progress/ToolProgress.h"
#include "SolveJob/SolveRecord.h"

#include <fmt/format.h>

#include <algorithm>

namespace CFDSolveJob {

using EntityModel::Entity;
using FileSystem::File::remove;

namespace {

constexpr int allSteps = 100;
constexpr int stepsOfNetwork = 10;

template <class... Errors>
bool isOneOf(const std::exception& error)
{
    return (dynamic_cast<const Errors*>(&error) || ...);
}

} // namespace

FlowNetworkTask::FlowNetworkTask(Entity& root, ProjectData::ProjectStore store, Options options,
                                 Tools::ToolProgress* progress)
    : root_(root), store_(std::move(store)), options_(options), progress_(progress)
{
}

bool FlowNetworkTask::run(bool verifyOnly)
{
    if (progress_)
        progress_->setSectionSteps(allSteps);
    const std::string start = verifyOnly ? "Verifying unlinked flownetworks..." : "Solving unlinked flownetworks...";
    options_.flowNetworkOnly ? sendStatus(start) : sendMessage(start);

    // Only the standard exceptions are told here: nothing beneath throws another kind, and one that did would pass on
    // to the run, which tells it as an unknown exception, where a text of its own here would say no more. Nor are the
    // networks' convergence and monitor files removed first: a run that does not go on from them builds its networks
    // afresh (`prepare`), whose histories replace those files when they are written, and a check writes none.
    try {
        prepare(verifyOnly);
        solveNetworks(verifyOnly);
        postProcess(verifyOnly);
    } catch (const std::exception& error) {
        diverged_ = isOneOf<FNSolver::DivergenceError>(error);
        if (isOneOf<FNSolver::OverConstrainedError, Ventrix::UnderConstrainedError, FNSolver::NoConvectionError>(
                error)) {
            postProcess(verifyOnly);
            sendError("There were critical errors - please see the Error Pane" + control_.GetRegionErrorMsg());
            return false;
        }
        if (diverged_)
            postProcess(verifyOnly);
        sendError(diverged_ ? error.what()
                            : fmt::format("Flow Network Error: {} Contact support for further advice", error.what()));
        if (verifyOnly)
            throw;
        // A solve that failed answers false, with no summary, where answering true would record its model as solved
        // and give the networks' results of a solve that did not end.
        return false;
    }
    reportSummary(verifyOnly);
    return true;
}

void FlowNetworkTask::prepare(bool verifyOnly)
{
    const auto networks = root_.getOwnedChildEntitiesOfType(EntityModel::Flow_Network_t);
    if (networks.empty())
        return;
    // The stored networks are gone on from only when they read back whole: one that a damaged file lost would
    // otherwise be left out of the solve without a word, so such a store is built again as after a restart.
    if (options_.continues && covers(options_.skipMode, CFDGenerator::SkipMode::Generation) && control_.read(store_) &&
        control_.readWarning().empty())
        return reportStep(1);
    if (options_.continues)
        sendStatus("Unable to continue flownetworks, restarting");

    control_ = {};
    CFDGenerator::Findings findings;
    for (const Entity* network : networks)
        CFDGenerator::addNetwork(*network, CFDGenerator::buildNetwork(*network, findings).data, control_);
    if (findings.hasCritical())
        throw std::runtime_error(criticalFindingsText(findings.all()));
    if (!verifyOnly) {
        store_.create();
        removeStoredNetworks();
        writeNetworks();
    }
    reportStep(1);
}

/// Only the files of this model's time steps go, not every network file of the folder: the model's own file is
/// written again at once, and a folder may hold the files of other models, which are not this task's to remove.
void FlowNetworkTask::removeStoredNetworks() const
{
    const std::string& directory = store_.getStoreDirectoryName();
    for (const std::string& name : FileSystem::DirectoryListing(directory).children())
        if (name.starts_with(store_.getName() + '_') && name.ends_with(".flownetwork"))
            remove(FileSystem::Path::join(directory, name));
}

void FlowNetworkTask::solveNetworks(bool verifyOnly)
{
    summary_ = {.total = static_cast<int>(control_.networkDisplayNames(true).size())};
    if (summary_.total == 0)
        return;
    const int share = (allSteps - 2) / summary_.total;
    try {
        for (std::size_t index = 0; index < control_.networks.size(); ++index) {
            if (control_.find(index)->linkedTo3D())
                continue;
            const int first = 1 + summary_.processed * share;
            const Tools::ProgressSectionGuard section(progress_, first, first + share);
            solveNetwork(index, verifyOnly);
            ++summary_.processed;
        }
    } catch (...) {
        if (!verifyOnly)
            writeNetworks();
        throw;
    }
    if (!verifyOnly)
        writeNetworks();
}

void FlowNetworkTask::solveNetwork(std::size_t index, bool verifyOnly)
{
    auto& [id, data] = control_.networks[index];
    data.setAdditionalProgressMaker(0, id, &control_, progress_, true);
    data.attachProgress(progress_);
    if (progress_)
        progress_->setSectionSteps(stepsOfNetwork);

    if (verifyOnly) {
        // The first time step only: a check of a transient network that went on through its steps would solve them,
        // and leave results that are none. That step is iterated to the network's own tolerance, not for one
        // iteration only: one iteration from no values cannot find a loss that depends on the flow (a valve, a
        // turbulent pipe), and named such a network as not fully converged where the solve converges it exactly. A
        // network is cheap to iterate, and what the check names is then a network that its own solve leaves
        // unconverged. Its flows are checked, as one iteration checked them: their temperatures, and the errors of
        // those, are the solve's, which has the flow field that they may take their heat from.
        data.network.setSolveSingleTimeStep();
        if (data.isUnsolved())
            data.solve(false);
    } else if (!data.converged()) {
        if (!data.network.steadyState())
            data.setTransientStreamMaker(store_, static_cast<int>(index));
        data.solve(true);
    }
    if (const Entity* network = root_.findEntity(id); network && !data.converged())
        summary_.unconverged.push_back(network->getName());
}

void FlowNetworkTask::writeNetworks() const
{
    if (!control_.write(store_))
        throw std::runtime_error("Failed to write " + store_.getFlowNetworkFileName());
    if (!control_.writeHistories(store_))
        sendWarning("The histories of the flow networks could not be written.");
}

/// The values of a single iteration are no results.
void FlowNetworkTask::postProcess(bool verifyOnly)
{
    if (!verifyOnly) {
        const EntityModel::UndoStackOpener step(root_, "Post Process Flow Network Solution");
        CFDGenerator::extractUnlinkedFlowNetworkMonitorData(root_, control_, store_);
    }
    reportStep(allSteps);
}

void FlowNetworkTask::reportSummary(bool verifyOnly) const
{
    const auto& [total, processed, names] = summary_;
    if (total == 0) {
        const std::string text =
            verifyOnly ? "There are no unlinked flownetworks to verify" : "There are no unlinked networks to solve";
        return options_.flowNetworkOnly ? sendWarning(text) : sendMessage(text);
    }
    std::string text = verifyOnly ? fmt::format("Verified {} of {} unlinked flownetworks", processed, total)
                                  : fmt::format("Solved {} of {} unlinked networks", processed, total);
    if (!names.empty())
        text += names.size() > 1 ? " The following networks are not fully converged:"
                                 : " The following flownetwork is not fully converged:";
    for (const std::string& name : names)
        text += "    " + name + '\n';
    sendStatus(text);
}

void FlowNetworkTask::reportStep(int step) const
{
    if (progress_)
        progress_->reportScaledProgressStep(step);
}

} // namespace CFDSolveJob
