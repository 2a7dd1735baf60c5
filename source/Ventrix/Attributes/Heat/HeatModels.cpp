// The heat models that an attributes file can name.

#include "Foundation/FeatureNotBuilt.h"
#include "Foundation/Streams/Lines.h"
#include "Ventrix/Attributes/Heat/Heat.h"

#include <sstream>
#include <stdexcept>

namespace Ventrix {

namespace {

struct HeatModel {
    std::string_view word;
    std::unique_ptr<Heat> (*create)();
};

template <class Model>
std::unique_ptr<Heat> create()
{
    return std::make_unique<Model>();
}

constexpr HeatModel heatModels[] = {
    {"GenericHeat", create<Heat>},
    {"ACUCooling", nullptr},
    {"EquipmentHeat", nullptr},
    {"CoolingTowerHeat", nullptr},
    {"ChillerHeat", nullptr},
    {"CompactColdPlateHeat", nullptr},
    {"FanHeat", nullptr},
    {"PumpHeat", nullptr},
    {"A2AHXHeat", nullptr},
};

std::string modelWord(std::istream& in, int version)
{
    const CustomStreams::StreamMark start(in);
    std::string word;
    std::istringstream(CustomStreams::readLine(in)) >> word;
    if (version < 17) {
        // These blocks start with the name, and their data type tells a cooling unit.
        int dataType = 0;
        std::istringstream(CustomStreams::readLine(in)) >> word >> dataType;
        word = dataType == 1 || dataType == 2 ? "ACUCooling" : "GenericHeat";
    }
    start.rewind();
    return word;
}

} // namespace

std::unique_ptr<Heat> Heat::createForBlock(std::istream& in, int version)
{
    const std::string word = modelWord(in, version);
    for (const HeatModel& model : heatModels) {
        if (model.word != word)
            continue;
        if (!model.create)
            featureNotBuilt("The heat model " + word);
        return model.create();
    }
    throw std::runtime_error("Error reading heat object type!\n");
}

} // namespace Ventrix
