#include "Ventrix/Attributes/RegionAttributeType.h"

#include <algorithm>
#include <array>

namespace Ventrix {
namespace {

/// In the order of the codes.
constexpr auto typeNames = std::to_array<std::string_view>({
    "Material",
    "Environment",
    "FixFlow",
    "FixPressure",
    "Friction",
    "Blockage",
    "Heat",
    "VolumeResistance",
    "FaceResistance",
    "ThermalResistance",
    "Sensor",
    "DeviceResistance",
    "CurveControl",
    "RegionCoupling",
    "CurveArrayControl",
    "HeatExchanger",
    "ChilledWater",
    "FixConcentration",
    "FlowDevice",
    "Controller",
    "Glazing",
    "CompactThermalModel",
    "FanControl",
    "Spray",
    "Electrical",
    "ElectricalResistance",
    "GeometricalModellingLevel",
    "HeatTransfer",
    "Terminal",
    "FlowNetwork",
    "ValueControl",
    "CoolingNetwork",
    "CurveTransitionControl",
    "CWFlowNetwork",
    "Raytracer",
    "Motion",
});
static_assert(typeNames.size() == regionAttributeTypeCount);

} // namespace

std::string_view regionAttributeTypeName(RegionAttributeType type)
{
    return isAttributeType(type) ? typeNames[static_cast<std::size_t>(type)] : "Unknown";
}

RegionAttributeType regionAttributeTypeCode(std::string_view name)
{
    // The end of the table is the code of None.
    return static_cast<RegionAttributeType>(std::ranges::find(typeNames, name) - typeNames.begin());
}

} // namespace Ventrix
