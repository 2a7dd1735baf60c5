// The heat models that an attributes file can name.

#include "Foundation/Streams/Lines.h"
#include "Ventrix/Attributes/Heat/A2AHXHeat.h"
#include "Ventrix/Attributes/Heat/ACUCooling.h"
#include "Ventrix/Attributes/Heat/ChillerHeat.h"
#include "Ventrix/Attributes/Heat/CompactColdPlateHeat.h"
#include "Ventrix/Attributes/Heat/CoolingTowerHeat.h"
#include "Ventrix/Attributes/Heat/EquipmentHeat.h"
#include "Ventrix/Attributes/Heat/FanHeat.h"
#include "Ventrix/Attributes/Heat/PumpHeat.h"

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
    {"ACUCooling", create<ACUCooling>},
    {"EquipmentHeat", create<EquipmentHeat>},
    {"CoolingTowerHeat", create<CoolingTowerHeat>},
    {"ChillerHeat", create<ChillerHeat>},
    {"CompactColdPlateHeat", create<CompactColdPlateHeat>},
    {"FanHeat", create<FanHeat>},
    {"PumpHeat", create<PumpHeat>},
    {"A2AHXHeat", create<A2AHXHeat>},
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
    for (const HeatModel& model : heatModels)
        if (model.word == word)
            return model.create();
    throw std::runtime_error("Error reading heat object type!\n");
}

} // namespace Ventrix
