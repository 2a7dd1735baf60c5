#pragma once

/// Objects with a `HeatExchanger`: coils in the air stream. The members, volumes or faces that the air crosses, are
/// the coil's divisions in the order of the coolant. Both operations are collective.
namespace Ventrix {

class CompositeRegion;
class Temperature;
class Variable;

/// Marches the coolant through the coil, and adds the heat or the condensate to the variable's equation. For the
/// temperature it also stores the exchanger's results.
void applyHeatExchanger(CompositeRegion& object, Variable& variable);

/// Before the first iteration: works out from the present fields what each division does to the air, and the coolant
/// temperatures that would explain it.
void updateHeatExchangerFromFields(CompositeRegion& object, const Temperature& temperature);

} // namespace Ventrix
