#pragma once

#include <array>
#include <cstdint>

namespace Ventrix {

/// The class of a region. The values are the record tags of the binary regions file.
enum class RegionKind : std::int32_t { Face = 0, Volume = 1, Composite = 2, HybridCell = 3 };

/// Identifies an object of the model.
using RegionId = std::array<int, 2>;

/// The part types that the solver tests for. The model generator uses others too; all are stored in files.
namespace PartType {
constexpr std::int32_t None = 0;
constexpr std::int32_t FloorGrille = 12;
constexpr std::int32_t Internal = 20; ///< left out of the periodic monitor updates on request
constexpr std::int32_t Cabinet = 28;  ///< also its intakes
constexpr std::int32_t CabinetExhaust = 29;
constexpr std::int32_t CabinetOpening = 30; ///< air passes it both ways
constexpr std::int32_t CoolingUnit = 35;
constexpr std::int32_t CoolingUnitSupply = 36;
constexpr std::int32_t CoolingUnitReturn = 37;
constexpr std::int32_t Fan = 41;
constexpr std::int32_t Terminal = 44;
constexpr std::int32_t Equipment = 50; ///< also its intakes
constexpr std::int32_t EquipmentExhaust = 51;
constexpr std::int32_t MonitoredSurface = 52; ///< its temperature sensors read the mean surface temperature
constexpr std::int32_t AirToAirExchanger = 53;
constexpr std::int32_t MotionZone = 54;
} // namespace PartType

/// How a region's monitor values enter those of its parent. The values are stored in files.
enum class MonitorSum : std::int32_t {
    None = 0,
    Add = 1,
    AddReversed = 2, ///< the region's inflow counts as the parent's outflow, and the reverse
    Temperatures = 3 ///< only the solid and surface temperatures count
};

/// What the faces of a region are weighted with in a mean. Volume regions know `Size` only.
enum class MonitorWeighting { Size = 0, Flow = 1, HeatFlow = 2, Sum = 3 };

/// Which faces of a region enter a mean.
enum class MonitorStatistic {
    All = 0,
    InflowOnly = 2,
    OutflowOnly = 3,
    UpperPart = 4 ///< the highest values, from the weighted percentile `MonitorQuery::fraction` up
};

/// What `Region::EvaluateMonitor` is asked for.
struct MonitorQuery {
    MonitorWeighting weighting = MonitorWeighting::Size;
    MonitorStatistic statistic = MonitorStatistic::All;
    float fraction = 0;
    /// Takes the temperature of the air that crosses a shared boundary face, not that of its cell.
    bool useBufferedValues = false;
};

/// A mean or a sum over a region, with the total of its weights.
struct MonitorValue {
    float value = 0;
    float weight = 0;
};

/// Boundary mass flows over all processes, kg/s, positive into the model.
struct FlowTotals {
    double inflow = 0;
    double outflow = 0; ///< zero or negative
    std::int32_t inflowFaces = 0;
    std::int32_t outflowFaces = 0; ///< faces without flow count here

    double net() const { return inflow + outflow; }
    FlowTotals& operator+=(const FlowTotals& other)
    {
        inflow += other.inflow;
        outflow += other.outflow;
        inflowFaces += other.inflowFaces;
        outflowFaces += other.outflowFaces;
        return *this;
    }
};

/// The version of the regions file that is written.
constexpr int regionsFileVersion = 10;

} // namespace Ventrix
