#pragma once

#include "Ventrix/Regions/RegionTypes.h"

#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

// The "monitor" file, with the latest value of all that is monitored after each outer iteration, and the
// "monitordata" file, with every result of every region at one moment.

namespace Ventrix {

class AttributeLists;
struct IterationStamp;
class RegionAttribute;
class RegionCntrl;

/// Identifies a monitored value, to tell whether an old history still fits a model.
struct MonitorItem {
    RegionId regionId{};
    int number = 0; ///< of the region; 0 for an attribute
    std::string name;

    bool operator==(const MonitorItem&) const = default;
};

/// The attributes that record a history, in the order of their types and lists.
std::vector<const RegionAttribute*> monitoredAttributes(const AttributeLists& attributes);

void writeMonitorHeader(std::ostream& out);
void writeMonitorRecord(std::ostream& out, const IterationStamp& stamp, const RegionCntrl& regions,
                        const AttributeLists& attributes);

/// Appends the values of each record of the file to the series of the regions and attributes that it names, and calls
/// `visit` after each: the series then end as they ended at that iteration. Stops at the first record that cannot be
/// followed.
void forEachMonitorRecord(std::istream& in, const RegionCntrl& regions, const AttributeLists& attributes,
                          const std::function<void(const IterationStamp&)>& visit);

/// One for each followed value of a region, and one for each monitored attribute.
std::vector<MonitorItem> monitorItemsOf(const RegionCntrl& regions, const AttributeLists& attributes);
/// Those of the file's first record, as far as it can be read.
std::vector<MonitorItem> readMonitorItems(std::istream& in);

void writeMonitorData(std::ostream& out, const RegionCntrl& regions);
/// Takes the first line of the file.
int readMonitorDataVersion(std::istream& in);
/// Clears all results first, also when the stream has failed.
void readMonitorData(std::istream& in, const RegionCntrl& regions);

} // namespace Ventrix
