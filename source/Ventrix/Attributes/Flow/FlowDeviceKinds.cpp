// The flow devices that an attributes file can name.

#include "Foundation/Streams/Lines.h"
#include "Ventrix/Attributes/Flow/Blower.h"
#include "Ventrix/Attributes/Flow/IndexedFlowDevice.h"
#include "Ventrix/Attributes/Flow/RoundDevices.h"
#include "Ventrix/Attributes/Flow/SectorDiffusers.h"
#include "Ventrix/Attributes/Flow/WindProfile.h"

#include <stdexcept>

namespace Ventrix {

namespace {

struct DeviceKind {
    std::string word;
    std::unique_ptr<FlowDevice> (*create)();
};

template <class Device>
std::unique_ptr<FlowDevice> create()
{
    return std::make_unique<Device>();
}

const DeviceKind deviceKinds[] = {
    {"Blower", create<Blower>},
    {"CircularDiffuser", create<CircularDiffuser>},
    {"RectangularDiffuser", create<RectangularDiffuser>},
    {"SquareDiffuser", create<SquareDiffuser>},
    {"RadialFan", create<RadialFan>},
    {"PlugFan", create<RadialFan>},
    {"SwirlingFan", create<SwirlingFan>},
    {"WindProfile", create<WindProfile>},
    {"IndexedFlowDevice", create<IndexedFlowDevice>},
};

} // namespace

std::unique_ptr<FlowDevice> FlowDevice::createForBlock(std::istream& in)
{
    const std::string line = CustomStreams::peekLine(in);
    for (const DeviceKind& kind : deviceKinds)
        if (line == "  " + kind.word)
            return kind.create();
    throw std::runtime_error("Failed to read flow device attribute! Unknown flow device!\n");
}

} // namespace Ventrix
