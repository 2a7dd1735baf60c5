#include "Ventrix/Project/AttributeFactory.h"

#include "Foundation/Streams/Lines.h"
#include "Foundation/Text/LineScanner.h"
#include "Ventrix/Attributes/AttributeLists.h"
#include "Ventrix/Attributes/Controls/Controller.h"
#include "Ventrix/Attributes/Controls/CurveArrayControl.h"
#include "Ventrix/Attributes/Controls/CurveControl.h"
#include "Ventrix/Attributes/Controls/CurveTransitionControl.h"
#include "Ventrix/Attributes/Controls/RHValueControl.h"
#include "Ventrix/Attributes/Flow/Blockage.h"
#include "Ventrix/Attributes/Flow/DeviceResistance.h"
#include "Ventrix/Attributes/Flow/Environment.h"
#include "Ventrix/Attributes/Flow/FaceResistance.h"
#include "Ventrix/Attributes/Flow/FanControl.h"
#include "Ventrix/Attributes/Flow/FixConcentration.h"
#include "Ventrix/Attributes/Flow/FixFlow.h"
#include "Ventrix/Attributes/Flow/FixPressure.h"
#include "Ventrix/Attributes/Flow/FlowDevice.h"
#include "Ventrix/Attributes/Flow/Friction.h"
#include "Ventrix/Attributes/Flow/Motion.h"
#include "Ventrix/Attributes/Flow/Spray.h"
#include "Ventrix/Attributes/Flow/VolumeResistance.h"
#include "Ventrix/Attributes/GeometricalModellingLevel.h"
#include "Ventrix/Attributes/Heat/ChilledWater.h"
#include "Ventrix/Attributes/Heat/CompactThermalModel.h"
#include "Ventrix/Attributes/Heat/CoolingNetwork.h"
#include "Ventrix/Attributes/Heat/Heat.h"
#include "Ventrix/Attributes/Heat/HeatExchanger.h"
#include "Ventrix/Attributes/Heat/HeatTransfer.h"
#include "Ventrix/Attributes/Heat/Terminal.h"
#include "Ventrix/Attributes/Heat/ThermalResistance.h"
#include "Ventrix/Attributes/Materials/ElectricalAttribute.h"
#include "Ventrix/Attributes/Materials/ElectricalResistance.h"
#include "Ventrix/Attributes/Materials/Material.h"
#include "Ventrix/FlowNetwork/CWFlowNetworkModel.h"
#include "Ventrix/Monitors/Sensor.h"
#include "Ventrix/Radiation/Glazing.h"
#include "Ventrix/Radiation/RaytracerRegionAttribute.h"
#include "Ventrix/Regions/RegionCoupling.h"

#include <istream>
#include <ostream>

namespace Ventrix {
namespace {

using Type = RegionAttributeType;
using Attribute = std::unique_ptr<RegionAttribute>;

template <class T>
Attribute make()
{
    return std::make_unique<T>();
}

Attribute materialForBlock(std::istream& in, int version)
{
    return Material::createForBlock(in, version);
}

Attribute heatForBlock(std::istream& in, int version)
{
    return Heat::createForBlock(in, version);
}

Attribute compactModelForBlock(std::istream& in, int version)
{
    return CompactThermalModel::createForBlock(in, version);
}

Attribute flowDeviceForBlock(std::istream& in, int /*version*/)
{
    return FlowDevice::createForBlock(in);
}

Attribute coolantModelForBlock(std::istream& in, int version)
{
    return CWFlowNetworkModel::createForBlock(in, version);
}

Attribute valueControlForBlock(std::istream& in, int version)
{
    std::string word = version < 3 ? "Generic" : CustomStreams::peekLine(in);
    // Blanks and tabs go from both ends, as the reader of value controls has always trimmed its type words: a type
    // that a writer padded on the right is still that type.
    word.erase(0, word.find_first_not_of(" \t"));
    word.erase(word.find_last_not_of(" \t") + 1);
    if (word == "Generic")
        return make<ValueControl>();
    if (word == "RH")
        return make<RHValueControl>();
    throw std::runtime_error("Invalid value control type");
}

enum class Dummy { No, Yes };

/// One list of attributes. One with a dummy, or with a single class, has `create`.
struct Section {
    const char* counted; ///< as in "Error reading number of <counted>!"
    Dummy dummy;
    Attribute (*create)() = nullptr;
    /// For a list of several classes: the one that the next record names.
    Attribute (*createForBlock)(std::istream&, int version) = nullptr;
};

/// By type code, which is also their order in the file.
constexpr Section sections[] = {
    {"materials", Dummy::Yes, make<Material>, materialForBlock},
    {"environments", Dummy::Yes, make<Environment>},
    {"fix flow attributes", Dummy::Yes, make<FixFlow>},
    {"fix pressure attributes", Dummy::Yes, make<FixPressure>},
    {"friction attributes", Dummy::Yes, make<Friction>},
    {"blockage attributes", Dummy::Yes, make<Blockage>},
    {"heat object attributes", Dummy::Yes, make<Heat>, heatForBlock},
    {"volume resistance attributes", Dummy::Yes, make<VolumeResistance>},
    {"face resistance attributes", Dummy::Yes, make<FaceResistance>},
    {"thermal resistance attributes", Dummy::Yes, make<ThermalResistance>},
    {"sensors", Dummy::Yes, make<Sensor>},
    {"device resistances", Dummy::Yes, make<DeviceResistance>},
    {"curve controls", Dummy::Yes, make<CurveControl>},
    {"region couplings", Dummy::Yes, make<RegionCoupling>},
    {"curve array controls", Dummy::Yes, make<CurveArrayControl>},
    {"heat exchangers", Dummy::Yes, make<HeatExchanger>},
    {"chilled water definitions", Dummy::Yes, make<ChilledWater>},
    {"fix concentration attributes", Dummy::Yes, make<FixConcentration>},
    {"flow device attributes", Dummy::No, nullptr, flowDeviceForBlock},
    {"controller attributes", Dummy::Yes, make<Controller>},
    {"glazing attributes", Dummy::Yes, make<Glazing>},
    {"compact thermal model attributes", Dummy::Yes, make<TwoResistor>, compactModelForBlock},
    {"fan control attributes", Dummy::Yes, make<FanControl>},
    {"spray attributes", Dummy::Yes, make<Spray>},
    {"electrical attributes", Dummy::No, make<ElectricalAttribute>},
    {"electrical resistance attributes", Dummy::No, make<ElectricalResistance>},
    {"geometrical modelling level attributes", Dummy::No, make<GeometricalModellingLevel>},
    {"heat transfer attributes", Dummy::No, make<HeatTransfer>},
    {"Terminal attributes", Dummy::Yes, make<Terminal>},
    {"FlowNetworkModel attributes", Dummy::No, make<FlowNetworkModel>},
    {"value controls", Dummy::No, nullptr, valueControlForBlock},
    {"CoolingNetwork attributes", Dummy::No, make<CoolingNetwork>},
    {"curve transition controls", Dummy::Yes, make<CurveTransitionControl>},
    {"CWNetworkModel attributes", Dummy::No, nullptr, coolantModelForBlock},
    // Misspelt as the solver has always said it, which what reads a failed run's errors may look for.
    {"Raytacer Region attributes", Dummy::No, make<RaytracerRegionAttribute>},
    {"motion attributes", Dummy::No, make<Motion>},
};
static_assert(std::size(sections) == regionAttributeTypeCount);

/// Older files end after any section from this one on.
constexpr Type firstOptionalSection = Type::Sensor;

Attribute create(Type type)
{
    return sections[static_cast<int>(type)].create();
}

} // namespace

void readAttributeSections(AttributeLists& lists, std::istream& in)
{
    for (int code = 0; code < regionAttributeTypeCount; ++code) {
        const auto type = static_cast<Type>(code);
        const Section& section = sections[code];
        const std::string header = CustomStreams::readLine(in);
        if (type >= firstOptionalSection && in.eof())
            break;

        int count = 0;
        int version = 0;
        // A negative count is refused as an unreadable one is: taken as none, it would drop the section unseen, and the
        // boundaries that name its attributes would find none of them.
        if (Utilities::scanLine(header, Utilities::anyWord, count, version) < 2 || count < 0)
            throw std::runtime_error("Error reading number of " + std::string(section.counted) + "!\n");
        for (int i = 0; i < count; ++i)
            lists.read(section.createForBlock ? section.createForBlock(in, version) : create(type), in, version);
    }
    lists.resolveReferences();
}

void writeAttributeSections(const AttributeLists& lists, std::ostream& out)
{
    for (int code = 0; code < regionAttributeTypeCount; ++code) {
        const auto type = static_cast<Type>(code);
        const auto list = lists.list(type);
        out << regionAttributeTypeName(type) << "s " << list.size() << ' '
            << (list.empty() ? 0 : list.front()->settingsVersion()) << '\n';
        for (const auto& attribute : list)
            attribute->writeSettings(out);
    }
}

std::unique_ptr<RegionAttribute> createDummyAttribute(RegionAttributeType type)
{
    return isAttributeType(type) && sections[static_cast<int>(type)].dummy == Dummy::Yes ? create(type) : nullptr;
}

} // namespace Ventrix
