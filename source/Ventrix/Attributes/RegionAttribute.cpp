#include "Ventrix/Attributes/RegionAttribute.h"

#include "Ventrix/Attributes/AttributeHistory.h"
#include "Ventrix/Attributes/Controls/CurveControl.h"
#include "Ventrix/Attributes/Controls/ValueControl.h"

#include <sstream>

namespace Ventrix {

std::span<const int> ChildTable::childrenOf(int parent) const
{
    if (parent < 0 || static_cast<std::size_t>(parent) + 1 >= offsets.size())
        return {};
    return children.subspan(offsets[parent], offsets[parent + 1] - offsets[parent]);
}

void RegionAttribute::readSettings(std::istream& in, int version)
{
    describeSettings(Record(in, version));
}

void RegionAttribute::writeSettings(std::ostream& out) const
{
    const_cast<RegionAttribute*>(this)->describeSettings(Record(out)); // a writing pass changes nothing
}

void RegionAttribute::readState(std::istream& in, int version)
{
    describeState(Record(in, version));
}

void RegionAttribute::writeState(std::ostream& out) const
{
    const_cast<RegionAttribute*>(this)->describeState(Record(out));
}

void RegionAttribute::describeRegionId(Record r)
{
    r.named("RegionID=", "RegionID", regionId);
}

bool RegionAttribute::equals(const RegionAttribute& other) const
{
    return typeCode == other.typeCode && name == other.name;
}

bool RegionAttribute::checkMessage(std::string& message) const
{
    message.clear();
    return true;
}

bool RegionAttribute::historyActive() const
{
    const AttributeHistory* recorded = history();
    return recorded && recorded->active;
}

float RegionAttribute::curveFactor(int curveControlIndex, float offset) const
{
    auto* control = find<CurveControl>(curveControlIndex);
    return control ? control->evaluate(offset) : 1.0f;
}

float RegionAttribute::dllFactor(int valueControlIndex) const
{
    const auto* control = find<ValueControl>(valueControlIndex);
    return control ? control->value(true) : 1.0f;
}

bool sameSettings(const RegionAttribute& a, const RegionAttribute& b)
{
    std::ostringstream textA, textB;
    a.writeSettings(textA);
    b.writeSettings(textB);
    return a.typeCode == b.typeCode && textA.view() == textB.view();
}

} // namespace Ventrix
