#include "Ventrix/Attributes/Heat/ChilledWater.h"

#include "Foundation/Maths/Psychrometry.h"
#include "Ventrix/Attributes/Heat/Heat.h"
#include "Ventrix/Attributes/Heat/HeatExchanger.h"

#include <algorithm>

namespace Ventrix {

namespace {

void describeIndices(Record r, std::string_view key, std::string_view countItem, std::string_view item,
                     std::vector<int>& indices)
{
    std::size_t count = indices.size();
    r.indented(2).keyed(key, countItem, count);
    r.items(indices, count, [&](int& index) { r.keyed("", item, index); });
}

} // namespace

void ChilledWater::update()
{
    if (!context())
        return;
    auto* chiller = find<CurveControl>(chillerCurve);
    double heat = chiller ? -chiller->evaluate() : 0;
    for (int acu : acuIndices)
        if (Heat* unit = find<Heat>(acu))
            heat += unit->heatToCoolant();
    for (int hx : hxIndices)
        if (const auto* exchanger = find<HeatExchanger>(hx))
            heat += exchanger->heatToCoolant();

    if (systemMass > 0)
        systemTemperature +=
            static_cast<float>(heat * context()->timeStep() / (systemMass * Psychrometry::specificHeatOfWater));
    systemTemperature = std::max(setPoint, systemTemperature);
    for (int hx : hxIndices)
        if (auto* exchanger = find<HeatExchanger>(hx))
            exchanger->coolantInletTemperature = systemTemperature;
}

void ChilledWater::recordHistory()
{
    if (history_.active)
        history_.recordAll(systemTemperature);
}

bool ChilledWater::equals(const RegionAttribute& other) const
{
    using C = ChilledWater;
    return sameMembers(*this, other, &C::chillerCurve, &C::systemMass, &C::setPoint, &C::acuIndices) &&
           RegionAttribute::equals(other);
}

void ChilledWater::describeSettings(Record r)
{
    const Record top = r.indented(2);
    top.keyed("", "ChilledWater object name!", name);
    history_.describeStatus(r.since(2));
    top.keyed("ChillerCurve=", "chiller curve number!", chillerCurve);
    top.keyed("SystemMass=", "chilled water mass!", systemMass);
    top.keyed("SetPoint=", "chilled water setpoint!", setPoint);
    describeState(r.since(1));
    describeIndices(r, "ACUs:", "Error reading number of ACUs!", "ACU number!", acuIndices);
    describeIndices(r.since(3), "HXs:", "number of HXs!", "HX number!", hxIndices);
}

void ChilledWater::describeState(Record r)
{
    r.indented(2).keyed("SystemTemperature=", "chilled water temperature!", systemTemperature);
}

} // namespace Ventrix
