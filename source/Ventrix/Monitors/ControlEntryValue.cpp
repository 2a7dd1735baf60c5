#include "Ventrix/Monitors/ControlEntryValue.h"

#include "Ventrix/Attributes/Controls/ControlVariable.h"
#include "Ventrix/Monitors/VariableModifier.h"
#include "Ventrix/Regions/Region.h"
#include "Ventrix/Variables/VariableNames.h"

namespace Ventrix {

float controlEntryValue(const AttributeContext& context, const ControlEntry& entry, bool exact)
{
    const auto mentions = [&](std::string_view word) { return entry.variableName.find(word) != std::string::npos; };
    const bool maximum = mentions("MaxPressure");
    const bool total = mentions("TotalPressure");
    const bool pressure = maximum || total || entry.variableName == VariableNames::pressure;

    const Variable* variable =
        context.findVariable(pressure ? std::string_view(VariableNames::pressure) : entry.variableName);
    Region* region = context.findRegion(entry.regionIndex);
    if (!variable || !region)
        return 0.0f;

    if (total || (pressure && exact)) {
        using Kind = TotalPressureVariableModifier::Kind;
        const Kind kind = mentions("InlineTotalPressure")            ? Kind::Inline
                          : mentions("ExactTotalPressure") || !total ? Kind::Exact
                                                                     : Kind::Plain;
        TotalPressureVariableModifier modifier(variable, kind);
        return region->EvaluateMonitor(modifier).value;
    }
    NullVariableModifier modifier(variable);
    const MonitorQuery upperPart{.statistic = MonitorStatistic::UpperPart, .fraction = entry.parameter};
    return region->EvaluateMonitor(modifier, maximum ? upperPart : MonitorQuery{}).value;
}

} // namespace Ventrix
