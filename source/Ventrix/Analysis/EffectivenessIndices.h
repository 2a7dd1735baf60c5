#pragma once

namespace Tools {
class ToolProgress;
}

namespace Ventrix {

class SolutionMatrix;
struct IterationLimits;

/// The types of the `FixConcentration` attributes that say where each index releases its tracer. They are stored.
enum class IndexType {
    Any = 1,             ///< for every index that the region has no attribute of
    CoolingSupply = 2,   ///< traced backwards; the share of a supply's air that reaches equipment
    EquipmentSupply = 3, ///< the share of an intake's air that comes from the cooling
    CoolingReturn = 4,   ///< the share of a return's air that comes from equipment
    EquipmentReturn = 5, ///< traced backwards; the share of an exhaust's air that reaches the cooling
    Recirculation = 6    ///< the share of an intake's air that comes from exhausts
};

/// The fields that get the tracers of `EquipmentSupply` and of `Recirculation`, in a model that has them.
inline constexpr const char* equipmentSupplyFieldName = "Equipment Supply Effectiveness";
inline constexpr const char* recirculationFieldName = "Cabinet Recirc";

/// Solves for the five indices, and leaves them in the monitors of the regions whose part types they concern: one that
/// is traced backwards in `MeanInflowCic`, the recirculation in `flowIndexDataB`, the others in `MeanOutflowCic`.
/// Collective.
void calculateEffectivenessIndices(SolutionMatrix& matrix, const IterationLimits& limits,
                                   Tools::ToolProgress* progress);

} // namespace Ventrix
