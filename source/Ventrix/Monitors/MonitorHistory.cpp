#include "Ventrix/Monitors/Monitor.h"

#include "Foundation/Streams/BinaryIO.h"
#include "Foundation/Streams/Lines.h"
#include "Ventrix/Attributes/Record.h"

#include <algorithm>
#include <stdexcept>

namespace Ventrix {
namespace {

constexpr const char* itemsError = "Error reading number of monitor history items\n";
constexpr int transientStopSince = 9;

/// A count from 0 to the number of items, or with `limit` one less, an item's index.
int checked(int number, int limit = Monitor::itemCount)
{
    if (number < 0 || number > limit)
        throw std::runtime_error(itemsError);
    return number;
}

int checkedItem(int item)
{
    return checked(item, Monitor::itemCount - 1);
}

template <class T>
T take(std::istream& in)
{
    T value{};
    if (!CustomStreams::readBinary(in, value))
        throw std::runtime_error(itemsError);
    return value;
}

/// In the first layout of the regions file the flags are optional, and a tag announces them.
bool takeStatusTag(std::istream& in)
{
    const CustomStreams::StreamMark start(in);
    std::string tag(7, ' ');
    if (CustomStreams::readBinaryArray(in, tag) && tag == "HStatus")
        return true;
    start.rewind();
    return false;
}

} // namespace

int countMonitorHistoryItems(const Monitor::History& history)
{
    return static_cast<int>(std::ranges::count(history.enabled, true));
}

std::size_t Monitor::History::recordCount() const
{
    const auto first = std::ranges::find(enabled, true);
    return first == enabled.end() ? 0 : series[first - enabled.begin()].size();
}

void Monitor::History::writeItems(std::ostream& out) const
{
    out << "MonitorHistoryItems " << countMonitorHistoryItems(*this) << '\n';
    for (int item = 0; item < itemCount; ++item)
        if (enabled[item])
            out << item << ' ' << int{inProgress[item]} << ' ' << int{inTermination[item]} << ' '
                << int{inTransientStop[item]} << '\n';
}

void Monitor::History::readItems(std::istream& in, int version)
{
    const Record r(in, version);
    int count = 0;
    r.lenient("MonitorHistoryItems", count);
    for (checked(count); count > 0; --count) {
        int item = 0;
        std::array<int, 2> flags{};
        int transientStop = 0;
        r.before(transientStopSince).scanned("", itemsError, item, flags);
        const bool hasTransientStop = r.since(transientStopSince).scanned("", itemsError, item, flags, transientStop);

        enabled[checkedItem(item)] = true;
        inProgress[item] = flags[0] != 0;
        inTermination[item] = flags[1] != 0;
        if (hasTransientStop)
            inTransientStop[item] = transientStop != 0;
    }
}

void Monitor::History::writeBinary(std::ostream& out) const
{
    CustomStreams::writeBinary(out, std::int32_t{countMonitorHistoryItems(*this)});
    for (std::int32_t item = 0; item < itemCount; ++item) {
        if (!enabled[item])
            continue;
        CustomStreams::writeBinary(out, item);
        for (const bool flag : {inProgress[item], inTermination[item], inTransientStop[item]})
            CustomStreams::writeBinary(out, std::uint8_t{flag});
    }
}

void Monitor::History::readBinary(std::istream& in, int version)
{
    if (version == 0 && !takeStatusTag(in))
        return;
    for (int count = checked(take<std::int32_t>(in)); count > 0; --count) {
        const int item = checkedItem(take<std::int32_t>(in));
        enabled[item] = true;
        if (version >= 6) {
            inProgress[item] = take<std::uint8_t>(in) != 0;
            inTermination[item] = take<std::uint8_t>(in) != 0;
        } else if (version >= 1) {
            inProgress[item] = true;
        }
        if (version >= transientStopSince)
            inTransientStop[item] = take<std::uint8_t>(in) != 0;
    }
}

} // namespace Ventrix
