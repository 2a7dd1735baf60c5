#include "Ventrix/Attributes/Controls/ValueControl.h"

#include "Ventrix/Attributes/Controls/CurveControl.h"

#include <stdexcept>

namespace Ventrix {
namespace {

/// Marks a control while its multipliers are followed, and refuses to come back to it.
class Visit {
public:
    Visit(bool& visiting, const std::string& name) : visiting_(visiting)
    {
        if (visiting)
            throw std::runtime_error("The multipliers of value control " + name + " lead back to it!\n");
        visiting = true;
    }
    ~Visit() { visiting_ = false; }
    Visit(const Visit&) = delete;
    Visit& operator=(const Visit&) = delete;

private:
    bool& visiting_;
};

} // namespace

std::string_view valueControlTypeName(ValueControlType type)
{
    switch (type) {
    case ValueControlType::Generic: return "Generic";
    case ValueControlType::RH: return "RH";
    }
    return {};
}

float ValueControl::value(bool converted) const
{
    const Visit visit(visiting_, name);
    return converted ? convertedValue() : scaledSetting();
}

float ValueControl::scaledSetting() const
{
    const float scaled = dllFactor(dllMultiplierIndex) * setting;
    return scaled * curveFactor(transientMultiplierIndex);
}

void ValueControl::resolveReferences()
{
    if (chainChecked_)
        return;
    const Visit visit(visiting_, name);
    const auto* schedule = find<CurveControl>(transientMultiplierIndex);
    for (const int next : {dllMultiplierIndex, schedule ? schedule->dllMultiplierIndex : -1})
        if (auto* multiplier = find<ValueControl>(next))
            multiplier->resolveReferences();
    chainChecked_ = true;
}

void ValueControl::describeSettings(Record r)
{
    r.since(3).title(valueControlTypeName(controlType()));
    r.name(name, "Error reading curve control name\n");
    r.scanned("Value=", "Error reading value", setting);
    r.since(2).named("DLLMultiplier=", "DLLMultiplier", dllMultiplierIndex);
    r.since(3).named("TransientMultiplier=", "TransientMultiplier", transientMultiplierIndex);
}

} // namespace Ventrix
