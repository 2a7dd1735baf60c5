#pragma once

#include <cstddef>
#include <cstdint>

// Units throughout: Pa, kg/s, °C, W. A resistance is a pressure drop over a mass flow, in Pa s/kg.
namespace FNSolver {

inline constexpr std::size_t noIndex = static_cast<std::size_t>(-1);

/// Where a value of the network comes from, or why it has none. The codes are stored in files.
enum class VariableStatus : std::int32_t {
    NoValue = 0,
    Fixed = 1,
    Datum = 2, ///< a node's value, given from outside between solves
    Solved = 3,
    Controlled = 4,
    OverConstrained = 5,
    UnderConstrained = 6,
    NoConvection = 7,
};

struct NetworkValue {
    VariableStatus status = VariableStatus::NoValue;
    double value = 0;

    bool isValid() const { return status >= VariableStatus::Fixed && status <= VariableStatus::Controlled; }
    bool isFault() const { return status > VariableStatus::Controlled; }
    /// Of a pressure or a temperature: whether the solve takes it as given.
    bool fixesNode() const { return isValid() && status != VariableStatus::Solved; }
    /// Of a flow: whether the solve takes it as given.
    bool fixesFlow() const { return status == VariableStatus::Fixed || status == VariableStatus::Controlled; }
    bool operator==(const NetworkValue&) const = default;
};

/// The two sets of equations of a network. The codes reach the progress records.
enum class NetworkFlag { Hydraulic = 0, Convective = 1 };

struct FluidProperties {
    double density = 998.2;      ///< kg/m³
    double viscosity = 1.002e-3; ///< Pa s
    double specificHeat = 4182;  ///< J/(kg K)
};

struct HydraulicGeometry {
    double wettedArea = 1;        ///< of the cross-section, m²
    double hydraulicDiameter = 1; ///< m

    static HydraulicGeometry circular(double diameter) { return {0.7853981633974483 * diameter * diameter, diameter}; }
    bool operator==(const HydraulicGeometry&) const = default;
};

} // namespace FNSolver
