#include "Ventrix/Attributes/Controls/ControlVariable.h"

#include "Ventrix/Attributes/AttributeContext.h"
#include "Ventrix/Attributes/Controls/TransientCntrl.h"

#include <algorithm>

namespace Ventrix {
namespace {

template <class Member>
bool sameEntries(const ControlVariable& a, const ControlVariable& b, Member member)
{
    return std::ranges::equal(a.entries, b.entries, {}, member, member);
}

} // namespace

void ControlVariable::link(const AttributeContext* context, Clock clock)
{
    context_ = context;
    clock_ = clock;
}

float ControlVariable::unrelaxedValue(bool exact) const
{
    float value = fixedComponent;
    if (!context_)
        return value;
    if (lookupType == LookupType::RegionValues) {
        for (const ControlEntry& entry : entries)
            value += entry.weight * context_->regionValue(entry, exact);
    } else if (clock_ == Clock::Followed &&
               (lookupType == LookupType::Time || lookupType == LookupType::TimeInterval)) {
        value += static_cast<float>(context_->GetTransientCntrl().GetTime());
    }
    return value;
}

float ControlVariable::currentValue(bool exact)
{
    float value = unrelaxedValue(exact);
    if (exact)
        return value;
    if (relaxationStarted_ || havePreviousValue)
        value = (1.0f - underRelaxation) * previousValue + underRelaxation * value;
    relaxationStarted_ = true;
    previousValue = value;
    return value;
}

bool ControlVariable::sameVariableNames(const ControlVariable& other) const
{
    return sameEntries(*this, other, &ControlEntry::variableName);
}

bool ControlVariable::sameRegions(const ControlVariable& other) const
{
    return sameEntries(*this, other, &ControlEntry::regionIndex);
}

bool ControlVariable::differs(const ControlVariable& other) const
{
    return !sameRegions(other) || !sameEntries(*this, other, &ControlEntry::weight) || !sameVariableNames(other);
}

void ControlVariable::describe(Record r)
{
    r.since(3).keyed("FixedComponent=", "ControlValue fixed component", fixedComponent);
    r.since(1).keyed("LookupType=", "ControlValue lookup type", lookupType);
    r.since(7).keyed("UnderRelaxation=", "ControlValue under-relaxation factor", underRelaxation);

    std::size_t count = entries.size();
    r.keyed("0", "ControlValue number of values", count);
    r.items(entries, count, [&](ControlEntry& e) {
        constexpr const char* item = "ControlValue values";
        r.before(6).keyed("", item, e.regionIndex, e.weight, restOfLine(e.variableName));
        r.since(6).keyed("", item, e.regionIndex, e.weight, e.parameter, restOfLine(e.variableName));
    });

    if (r.since(4).keyed("HavePreviousValue=", "previous value status", havePreviousValue) && havePreviousValue)
        r.keyed("PreviousValue=", "previous control value", previousValue);
}

} // namespace Ventrix
