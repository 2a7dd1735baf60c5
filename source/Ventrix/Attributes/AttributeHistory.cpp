#include "Ventrix/Attributes/AttributeHistory.h"

#include <algorithm>
#include <ostream>

namespace Ventrix {

AttributeHistory::AttributeHistory(int itemCount, const RegionAttribute* owner) : owner(owner)
{
    resize(itemCount);
}

void AttributeHistory::resize(int itemCount)
{
    const auto count = static_cast<std::size_t>(std::max(itemCount, 1));
    activeItems.resize(count, true);
    values.resize(count);
    itemNames.resize(count);
}

void AttributeHistory::recordAll(float value)
{
    for (std::size_t item = 0; item < values.size(); ++item)
        if (activeItems[item])
            values[item].push_back(value);
}

void AttributeHistory::describeStatus(Record r)
{
    if (r.writing())
        r.named("History=", "", onOff(active));
    if (!r.reading())
        return;
    const std::string line = r.readWholeLine();
    const std::string status = line.substr(line.rfind(' ') + 1); // npos + 1 is the whole line
    r.require(status == "On" || status == "Off", "Error reading attribute history status!\n");
    active = status == "On";
}

void readAttributeHistoryStatus(AttributeHistory& history, std::istream& in)
{
    history.describeStatus(Record(in, Record::newestVersion));
}

void writeAttributeHistory(const AttributeHistory& history, std::ostream& out)
{
    const auto& active = history.activeItems;
    out << "      Active items: " << std::count(active.begin(), active.end(), true) << '\n';

    // All items report the same record: the last one of the first active item.
    const auto first = static_cast<std::size_t>(std::find(active.begin(), active.end(), true) - active.begin());
    for (std::size_t item = first; item < active.size(); ++item) {
        if (!active[item])
            continue;
        const std::size_t records = history.values[first].size();
        const auto& series = history.values[item];
        const float value = records > 0 && records <= series.size() ? series[records - 1] : 0.0f;
        out << "      " << item << ' ' << value << ' ' << history.itemNames[item] << '\n';
    }
}

} // namespace Ventrix
