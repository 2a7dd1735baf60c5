#pragma once

#include <string_view>

namespace Ventrix {

/// The kind of a region attribute: its list in the project, its slot in a region and its section of the attributes
/// file. The values are stored in files.
enum class RegionAttributeType : int {
    Material = 0,
    Environment = 1,
    FixFlow = 2,
    FixPressure = 3,
    Friction = 4,
    Blockage = 5,
    Heat = 6,
    VolumeResistance = 7,
    FaceResistance = 8,
    ThermalResistance = 9,
    Sensor = 10,
    DeviceResistance = 11,
    CurveControl = 12,
    RegionCoupling = 13,
    CurveArrayControl = 14,
    HeatExchanger = 15,
    ChilledWater = 16,
    FixConcentration = 17,
    FlowDevice = 18,
    Controller = 19,
    Glazing = 20,
    CompactThermalModel = 21,
    FanControl = 22,
    Spray = 23,
    Electrical = 24,
    ElectricalResistance = 25,
    GeometricalModellingLevel = 26,
    HeatTransfer = 27,
    Terminal = 28,
    FlowNetwork = 29,
    ValueControl = 30,
    CoolingNetwork = 31,
    CurveTransitionControl = 32,
    CWFlowNetwork = 33,
    Raytracer = 34,
    Motion = 35,
    None = 36
};

inline constexpr int regionAttributeTypeCount = 36;

/// False for `None` and for any number that is no type code.
constexpr bool isAttributeType(RegionAttributeType type)
{
    return static_cast<int>(type) >= 0 && static_cast<int>(type) < regionAttributeTypeCount;
}

/// The name under which files and messages know a type; "Unknown" for any other code.
std::string_view regionAttributeTypeName(RegionAttributeType type);

/// The type of exactly that name, or `None`.
RegionAttributeType regionAttributeTypeCode(std::string_view name);

} // namespace Ventrix
