// The flow devices that an attributes file can name.

#include "Foundation/FeatureNotBuilt.h"
#include "Foundation/Streams/Lines.h"
#include "Ventrix/Attributes/Flow/Blower.h"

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
    {"CircularDiffuser", nullptr},
    {"RectangularDiffuser", nullptr},
    {"SquareDiffuser", nullptr},
    {"RadialFan", nullptr},
    {"PlugFan", nullptr},
    {"SwirlingFan", nullptr},
    {"WindProfile", nullptr},
    {"IndexedFlowDevice", nullptr},
};

} // namespace

std::unique_ptr<FlowDevice> FlowDevice::createForBlock(std::istream& in)
{
    const std::string line = CustomStreams::peekLine(in);
    for (const DeviceKind& kind : deviceKinds) {
        if (line != "  " + kind.word)
            continue;
        if (!kind.create)
            featureNotBuilt("The flow device " + kind.word);
        return kind.create();
    }
    throw std::runtime_error("Failed to read flow device attribute! Unknown flow device!\n");
}

} // namespace Ventrix
