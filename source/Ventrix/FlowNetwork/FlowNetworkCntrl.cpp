#include "Ventrix/FlowNetwork/FlowNetworkCntrl.h"

#include <algorithm>
#include <cctype>
#include <utility>

namespace Ventrix {

namespace {

constexpr const char* noName = "_";

} // namespace

FlowNetworkData& FlowNetworkCntrl::addNetwork(const std::string& id, std::string displayName)
{
    // The settings file keeps the name as one word: a tab or a line break would split it as a blank does.
    std::ranges::replace_if(
        displayName, [](unsigned char c) { return std::isspace(c); }, '_');
    displayNames_[id] = displayName.empty() ? noName : displayName;
    return networks.emplace_back(NetworkWithIdType{id, {}}).networkData;
}

std::string FlowNetworkCntrl::displayName(const std::string& id) const
{
    const auto found = displayNames_.find(id);
    return found == displayNames_.end() ? noName : found->second;
}

std::vector<std::string> FlowNetworkCntrl::networkDisplayNames(bool excludeLinked) const
{
    std::vector<std::string> names;
    for (const auto& [id, data] : networks)
        if (!excludeLinked || !data.linkedTo3D())
            names.push_back(displayName(id));
    return names;
}

std::optional<std::string> FlowNetworkCntrl::parentId(const std::string& id) const
{
    const auto found = childToParent.find(id);
    return found == childToParent.end() ? std::nullopt : std::optional(found->second);
}

bool FlowNetworkCntrl::hasLinkedNetwork() const
{
    return std::ranges::any_of(networks, &FlowNetworkData::linkedTo3D, &NetworkWithIdType::networkData);
}

std::string FlowNetworkCntrl::GetRegionErrorMsg() const
{
    std::string message;
    for (const auto& [id, data] : networks)
        if (const std::string faults = data.network.faultReport(); !faults.empty())
            message += "\nFlow Network " + displayName(id) + ":\n" + faults;
    return message;
}

int FlowNetworkCntrl::getLastTimeStep() const
{
    int last = -1;
    for (const auto& [id, data] : networks)
        if (!data.network.steadyState()) // one that runs through its steps stands after the last
            last = std::max(last, static_cast<int>(data.network.currentTimeStep()) - !data.network.solvesOneStep());
    return last;
}

void FlowNetworkCntrl::startTimeStep()
{
    if (std::exchange(skipAdvance, false))
        return;
    for (auto& [id, data] : networks)
        if (data.linkedTo3D()) {
            data.network.advance();
            data.savedNetwork = data.network;
        }
}

void FlowNetworkCntrl::updateSavedNetworks()
{
    for (auto& [id, data] : networks)
        if (data.linkedTo3D() && data.savedNetwork) {
            data.savedNetwork->updateCurvesFrom(data.network);
            data.savedNetwork->setHydraulicControllersFrom(data.network);
            data.savedNetwork->setConvectiveControllersFrom(data.network);
        }
}

void FlowNetworkCntrl::resetNetworks()
{
    for (auto& [id, data] : networks)
        if (data.linkedTo3D() && data.savedNetwork && (!data.network.steadyState() || data.network.allowReset()))
            data.network = *data.savedNetwork;
}

void FlowNetworkCntrl::synchroniseTimeSteps(const ProjectStore& store, std::optional<int> startStep)
{
    FlowNetworkCntrl earlier;
    earlier.read(store);
    for (const auto& [id, stored] : earlier.networks) {
        const auto match = std::ranges::find(networks, parentId(id).value_or(id), &NetworkWithIdType::id);
        if (match == networks.end())
            continue;
        FlowNetworkData& data = match->networkData;
        const bool goesBack =
            startStep && *startStep >= 0 && std::cmp_less(*startStep, stored.network.currentTimeStep());
        data.network.setCurrentTimeStep(goesBack ? *startStep + 1 : stored.network.currentTimeStep());
        if (data.savedNetwork && stored.savedNetwork)
            data.savedNetwork->setCurrentTimeStep(goesBack ? *startStep : stored.savedNetwork->currentTimeStep());
    }
}

} // namespace Ventrix
