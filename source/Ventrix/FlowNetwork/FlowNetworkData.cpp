#include "Ventrix/FlowNetwork/FlowNetworkData.h"

#include "Foundation/Streams/ElementText.h"
#include "Foundation/Streams/FileStreams.h"
#include "Foundation/Zip/OutputFile.h"
#include "Ventrix/Attributes/Controls/TransientCntrl.h"
#include "Ventrix/FlowNetwork/FlowNetworkCntrl.h"
#include "Ventrix/Store/ProjectStore.h"

namespace Ventrix {

using FNSolver::ThermalFluidNetwork;

namespace {

class StreamHolder final : public FNSolver::AbstractStreamHolder {
public:
    StreamHolder(const std::string& path, const ThermalFluidNetwork& network) : file_(path), network_(network) {}

    std::ostream& write() override
    {
        file_ << network_;
        // A step's file that cannot be written fails the solve, as every other file of the run does, in place of
        // leaving a gap in the step's results that only the reader of the curves would find.
        file_.commit();
        return file_;
    }

private:
    FileSystem::OutputFile file_;
    const ThermalFluidNetwork& network_;
};

void describeLink(auto& data, auto& record)
{
    record.value("3D Link", data.link3D);
    if (data.link3D != FlowNetworkData::Link::Air && data.link3D != FlowNetworkData::Link::AirAndLiquid)
        return;
    record.value("DmDp Option", data.dmDpOption);
    record.value("Status ID", data.dmDpEstimate.status);
    record.quantity("DmDp Value", data.dmDpEstimate.value);
}

} // namespace

void FlowNetworkData::setTimeSteps(const TransientCntrl& schedule)
{
    std::vector<double> times;
    for (int step = 0; step <= schedule.GetLastTimeStep(); ++step)
        times.push_back(schedule.GetTime(step));
    applyToNetworks([&](ThermalFluidNetwork& each) { each.setTimes(times); });
}

void FlowNetworkData::setNodeTemperature(std::size_t node, double temperature)
{
    applyToNetworks(
        [&](ThermalFluidNetwork& each) { each.setDatum(node, FNSolver::NodeQuantity::Temperature, temperature); });
}

FNSolver::NetworkValue FlowNetworkData::estimateDmDp(std::size_t node)
{
    if (dmDpOption == DmDpOption::WholeNetwork || dmDpOption == DmDpOption::BoundaryEdge)
        dmDpEstimate = network.estimateDmDp(node, dmDpOption == DmDpOption::WholeNetwork);
    return dmDpEstimate;
}

void FlowNetworkData::setAdditionalProgressMaker(int projectStep, const std::string& id, FlowNetworkCntrl* control,
                                                 Tools::ToolProgress* receiver, bool record)
{
    if (!control)
        return;
    network.setProgressMaker(
        [=, this](int progressStep, FNSolver::NetworkFlag flag, const FNSolver::ConvergenceInformationTimeStep& info) {
            if (flag != FNSolver::NetworkFlag::Hydraulic || !info.hasIterationData())
                return;
            const auto timeStep = static_cast<std::int64_t>(network.currentTimeStep());
            const NetworkIteration iteration{
                {projectStep, network.steadyState() ? NetworkStep::steady : timeStep, network.getCurrentTime()},
                control->displayName(id),
                {static_cast<std::int64_t>(info.iterations) - 1, info.back().normalisedChange, info.back().residual},
                network.sensorValues()};
            if (record)
                control->registerIteration(iteration, receiver, progressStep);
            else
                control->noteIteration(iteration);
        });
}

void FlowNetworkData::setTransientStreamMaker(const ProjectData::ProjectStore& store, int networkIndex)
{
    network.setStreamMaker([=, this](std::size_t step) {
        return std::make_unique<StreamHolder>(store.getFlowNetworkFileName(networkIndex, static_cast<int>(step)),
                                              network);
    });
}

void FlowNetworkData::write(std::ostream& stream) const
{
    stream << network;
    StreamUtilities::ElementWriter out(stream);
    describeLink(*this, out);
    // A linked network is read back with a saved network after it. One that has none (a steady solve saves none, and
    // a transient one none before its first step) writes its working network in that place, where writing nothing
    // would leave a file whose reader takes the next record for the missing network and loses it and all after it.
    if (linkedTo3D())
        stream << (savedNetwork ? *savedNetwork : network);
}

void FlowNetworkData::read(std::istream& stream)
{
    stream >> network;
    StreamUtilities::ElementReader in(stream);
    describeLink(*this, in);
    savedNetwork.reset();
    if (linkedTo3D())
        stream >> savedNetwork.emplace();
}

std::optional<ThermalFluidNetwork> readNetworkOfStep(const ProjectData::ProjectStore& store, int networkIndex, int step)
{
    FileSystem::Kvifstream file(store.getFlowNetworkFileName(networkIndex, step));
    if (!file)
        return std::nullopt;
    ThermalFluidNetwork network;
    file >> network;
    return network;
}

} // namespace Ventrix
