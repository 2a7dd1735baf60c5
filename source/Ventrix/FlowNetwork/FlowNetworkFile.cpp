// The store's "flownetwork" file.

#include "Foundation/Streams/ElementText.h"
#include "Foundation/Streams/FileStreams.h"
#include "Foundation/Zip/OutputFile.h"
#include "Ventrix/FlowNetwork/FlowNetworkCntrl.h"
#include "Ventrix/Store/ProjectStore.h"

#include <fmt/format.h>

namespace Ventrix {

using StreamUtilities::ElementReader;
using StreamUtilities::ElementWriter;

namespace {

/// The version that brought each entry.
enum Since : std::size_t {
    ExceptionState = 1,
    BlockageLimit,
    DmDpRelaxation,
    SkipAdvance,
    ChildNetworks,
    DisplayNames,
    Monitors,
    Newest = Monitors
};

// The key is spelt so in every file that the runners write and the solver reads, and so it stays.
constexpr const char* displayNameKey = "Nework Display Name";
constexpr const char* childKey = "Child Network to Parent ID";

} // namespace

void FlowNetworkCntrl::describeSettings(auto& self, auto& record, std::size_t version)
{
    record.value("Relaxation", self.relaxation);
    if (version >= DmDpRelaxation)
        record.value("DmDp Relaxation", self.dmDpRelaxation);
    if (version >= BlockageLimit)
        record.value("Blockage Limit", self.blockageLimit);
    if (version >= ExceptionState)
        record.value("Exception State", self.exceptionState);
    if (version >= SkipAdvance)
        record.value("Blockage Limit", self.skipAdvance); // stored files have the key twice
}

bool FlowNetworkCntrl::write(const ProjectStore& store, const Networks& state) const
{
    FileSystem::OutputFile file(store.getFlowNetworkFileName());
    if (!file)
        return false;
    ElementWriter out(file);
    out.value("Version", Newest);
    out.value("Number of Networks", state.size());
    out.value("Number of Child Networks", childToParent.size());
    out.value("Plot Residuals", plotResidualsFlag);
    if (!state.empty())
        describeSettings(*this, out, Newest);
    for (const auto& [id, data] : state) {
        out.value("ID", id);
        out.value(displayNameKey, displayName(id));
        data.write(file);
    }
    for (const auto& [child, parent] : childToParent)
        out.value(childKey, child, parent);
    monitors.writeMetadata(file);
    return file.tryCommit();
}

bool FlowNetworkCntrl::read(const ProjectStore& store)
{
    networks.clear();
    childToParent.clear();
    readWarning_.clear();
    FileSystem::Kvifstream file(store.getFlowNetworkFileName());
    if (!file)
        return false;

    ElementReader in(file);
    std::size_t version = 0;
    in.value("Version", version);
    const std::size_t count = in.count("Number of Networks");
    const std::size_t childCount = version >= ChildNetworks ? in.count("Number of Child Networks") : 0;
    plotResidualsFlag = false;
    in.optionalValue("Plot Residuals", plotResidualsFlag);
    if (count > 0)
        describeSettings(*this, in, version);
    readNetworks(file, version, count, childCount);

    // A run can do without what was watched in the one before it.
    const auto attempt = [](auto read) {
        try {
            read();
        } catch (const std::exception&) {
        }
    };
    if (version >= Monitors)
        attempt([&] { monitors.readMetadata(file); });
    attempt([&] { readConvergence(store); });
    attempt([&] { monitors.readFlowNetworkMonitor(store); });
    return true;
}

void FlowNetworkCntrl::readNetworks(std::istream& stream, std::size_t version, std::size_t count,
                                    std::size_t childCount)
{
    ElementReader in(stream);
    try {
        for (std::size_t i = 0; i < count; ++i) {
            std::string id, name;
            in.value("ID", id);
            if (version >= DisplayNames)
                in.value(displayNameKey, name);
            FlowNetworkData data;
            data.read(stream);
            addNetwork(id, name) = std::move(data);
        }
        for (std::size_t i = 0; i < childCount; ++i) {
            std::string child, parent;
            in.value(childKey, child, parent);
            childToParent.emplace(child, parent);
        }
    } catch (const std::exception& error) {
        // A damaged record costs only its own network, which is not added. Taking off whichever network was last in
        // the list would, when a child entry after all of them is what fails, throw away one that was read whole, so
        // every network read whole stays. The run is told, since it goes on without what is lost.
        readWarning_ = fmt::format("The flow network file is damaged: {} of its {} networks were read.\n{}",
                                   networks.size(), count, error.what());
    }
}

bool FlowNetworkCntrl::writeConvergence(const ProjectStore& store) const
{
    return history_.write(store.getFlowNetworkConvergenceFileName());
}

bool FlowNetworkCntrl::readConvergence(const ProjectStore& store)
{
    return history_.read(store.getFlowNetworkConvergenceFileName());
}

bool FlowNetworkCntrl::writeHistories(const ProjectStore& store) const
{
    const bool monitorsWritten = monitors.writeFlowNetworkMonitor(store);
    return writeConvergence(store) && monitorsWritten;
}

} // namespace Ventrix
