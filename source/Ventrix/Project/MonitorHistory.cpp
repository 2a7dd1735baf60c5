#include "Ventrix/Project/MonitorHistory.h"

#include "Foundation/Streams/Lines.h"
#include "Foundation/Streams/ProjectFileHeader.h"
#include "Foundation/Text/LineScanner.h"
#include "Ventrix/Attributes/AttributeHistory.h"
#include "Ventrix/Attributes/AttributeLists.h"
#include "Ventrix/Project/IterationStamp.h"
#include "Ventrix/Regions/RegionCntrl.h"

#include <algorithm>
#include <optional>

namespace Ventrix {
namespace {

using CustomStreams::ProjectFileHeader;
using CustomStreams::readLine;
using Utilities::anyWord;
using Utilities::scanLine;

constexpr int monitorVersion = 7;
constexpr int monitorDataVersion = 4;

constexpr std::string_view iterationKey = "Outer Iteration";
constexpr std::string_view monitorsKey = "  Monitors";
constexpr std::string_view regionKey = "    Region ";
constexpr std::string_view numberKey = "    Number ";
constexpr std::string_view itemsKey = "      Active items:";
constexpr std::string_view attributesKey = "  Attributes";
constexpr std::string_view endAttributesKey = "  EndAttributes";

void writeRegionId(std::ostream& out, const RegionId& id)
{
    out << "RegionID= " << id[0] << ' ' << id[1] << '\n';
}

bool readRegionId(std::istream& in, RegionId& id)
{
    return scanLine(readLine(in), anyWord, id[0], id[1]) == 3;
}

/// The number that follows `key` on the next line.
std::optional<int> readKeyed(std::istream& in, std::string_view key)
{
    const std::string line = readLine(in);
    int value = 0;
    return line.starts_with(key) && scanLine(std::string_view(line).substr(key.size()), value) == 1
               ? std::optional(value)
               : std::nullopt;
}

void writeRegion(std::ostream& out, const Region& region)
{
    const Monitor::History& history = region.monitor.history;
    out << regionKey << region.name << '\n';
    writeRegionId(out, region.regionId);
    out << numberKey << region.index << '\n' << itemsKey << ' ' << countMonitorHistoryItems(history) << '\n';
    for (int item = 0; item < Monitor::itemCount; ++item)
        if (const std::vector<float>& series = history.series[item]; history.enabled[item])
            out << "      " << item << ' ' << (series.empty() ? 0 : series.back()) << '\n';
}

void writeAttributes(std::ostream& out, const std::vector<const RegionAttribute*>& monitored)
{
    out << attributesKey << " \n";
    RegionAttributeType type = RegionAttributeType::None;
    for (const RegionAttribute* attribute : monitored) {
        if (attribute->typeCode != type) {
            type = attribute->typeCode;
            out << "  " << regionAttributeTypeName(type) << ' '
                << std::ranges::count(monitored, type, &RegionAttribute::typeCode) << '\n';
        }
        out << "    " << attribute->index << ' ' << attribute->name << '\n';
        writeRegionId(out, attribute->regionId);
        writeAttributeHistory(*attribute->history(), out);
    }
    out << endAttributesKey << " \n";
}

// These two return false where the text cannot be followed any further.

bool readRegionItems(std::istream& in, std::vector<MonitorItem>& items)
{
    MonitorItem item{.name = readLine(in).erase(0, regionKey.size())};
    const auto number = readRegionId(in, item.regionId) ? readKeyed(in, numberKey) : std::nullopt;
    const auto count = number ? readKeyed(in, itemsKey) : std::nullopt;
    if (!count)
        return false;
    item.number = *number;
    for (int i = 0; i < *count; ++i) {
        int slot = 0;
        float value = 0;
        if (scanLine(readLine(in), slot, value) != 2)
            return false;
        items.push_back(item);
    }
    return true;
}

/// An attribute is listed also when the line after its identifiers has no count of items: it then has none to skip.
bool readAttributeItem(std::istream& in, std::vector<MonitorItem>& items)
{
    const std::string title = readLine(in);
    Utilities::LineScanner scanner(title);
    scanner.read(anyWord);
    MonitorItem item{.name = std::string(Utilities::trimLeft(scanner.rest()))};
    if (!readRegionId(in, item.regionId))
        return false;
    if (const std::string line = readLine(in); line.starts_with(itemsKey)) {
        int count = 0;
        if (scanLine(std::string_view(line).substr(itemsKey.size()), count) != 1)
            return false;
        for (int i = 0; i < count && in; ++i)
            readLine(in);
    }
    items.push_back(std::move(item));
    return true;
}

/// The values of one region's block, appended to its series.
bool readRegionValues(std::istream& in, const RegionCntrl& regions)
{
    readLine(in); // the name
    RegionId id{};
    const auto number = readRegionId(in, id) ? readKeyed(in, numberKey) : std::nullopt;
    const auto count = number ? readKeyed(in, itemsKey) : std::nullopt;
    if (!count || *number < 0 || *number >= std::ssize(regions.allRegions))
        return false;
    Monitor::History& history = regions.allRegions[*number]->monitor.history;
    for (int i = 0; i < *count; ++i) {
        int item = 0;
        float value = 0;
        if (scanLine(readLine(in), item, value) != 2)
            return false;
        if (item >= 0 && item < Monitor::itemCount)
            history.series[item].push_back(value);
    }
    return true;
}

/// The values of one attribute's block, appended to its history.
bool readAttributeValues(std::istream& in, std::span<const std::unique_ptr<RegionAttribute>> list)
{
    int index = 0;
    RegionId id{};
    const bool titled = scanLine(readLine(in), index, anyWord) >= 1;
    const auto count = titled && readRegionId(in, id) ? readKeyed(in, itemsKey) : std::nullopt;
    if (!count)
        return false;
    const auto found = std::ranges::find(list, index, [](const auto& attribute) { return attribute->index; });
    AttributeHistory* history = found != list.end() ? (*found)->history() : nullptr;
    for (int i = 0; i < *count; ++i) {
        int item = 0;
        float value = 0;
        if (scanLine(readLine(in), item, value, anyWord) < 2)
            return false;
        if (history && item >= 0 && item < history->itemCount())
            history->values[item].push_back(value);
    }
    return true;
}

bool readAttributesValues(std::istream& in, const AttributeLists& attributes)
{
    if (!readLine(in).starts_with(attributesKey))
        return false;
    for (std::string line = readLine(in); !line.starts_with(endAttributesKey); line = readLine(in)) {
        std::string name;
        int count = 0;
        if (!in || scanLine(line, name, count) != 2)
            return false;
        const RegionAttributeType type = regionAttributeTypeCode(name);
        const auto list =
            isAttributeType(type) ? attributes.list(type) : std::span<const std::unique_ptr<RegionAttribute>>();
        for (int i = 0; i < count; ++i)
            if (!readAttributeValues(in, list))
                return false;
    }
    return true;
}

} // namespace

std::vector<const RegionAttribute*> monitoredAttributes(const AttributeLists& attributes)
{
    std::vector<const RegionAttribute*> monitored;
    for (int code = 0; code < regionAttributeTypeCount; ++code)
        if (const auto list = attributes.list(static_cast<RegionAttributeType>(code));
            !list.empty() && list.front()->hasHistory())
            for (const auto& attribute : list)
                if (attribute->historyActive())
                    monitored.push_back(attribute.get());
    return monitored;
}

void writeMonitorHeader(std::ostream& out)
{
    ProjectFileHeader{"Monitor", monitorVersion}.write(out);
}

void writeMonitorRecord(std::ostream& out, const IterationStamp& stamp, const RegionCntrl& regions,
                        const AttributeLists& attributes)
{
    stamp.writeTimeStep(out, IterationStamp::TimeForm::Float);
    out << iterationKey << "= " << stamp.iteration << '\n';
    out << monitorsKey << ' ' << regions.monitoredRegions.size() << '\n';
    for (const Region* region : regions.monitoredRegions)
        writeRegion(out, *region);
    writeAttributes(out, monitoredAttributes(attributes));
}

void forEachMonitorRecord(std::istream& in, const RegionCntrl& regions, const AttributeLists& attributes,
                          const std::function<void(const IterationStamp&)>& visit)
{
    if (ProjectFileHeader header; !header.read(in) || header.version != monitorVersion)
        return;
    IterationStamp stamp;
    for (std::string line; CustomStreams::getlineWithoutCR(in, line);) {
        if (line.starts_with("Time Step=")) {
            stamp.startsTimeStep = scanLine(line, anyWord, anyWord, stamp.step, anyWord, anyWord, stamp.time) == 6;
            continue;
        }
        if (!line.starts_with(iterationKey) || scanLine(line, anyWord, anyWord, stamp.iteration) != 3)
            continue;
        const auto count = readKeyed(in, monitorsKey);
        if (!count)
            return;
        for (int left = *count; left > 0; --left)
            if (!readRegionValues(in, regions))
                return;
        if (!readAttributesValues(in, attributes))
            return;
        visit(stamp);
        stamp.startsTimeStep = false;
    }
}

std::vector<MonitorItem> monitorItemsOf(const RegionCntrl& regions, const AttributeLists& attributes)
{
    std::vector<MonitorItem> items;
    for (const Region* region : regions.monitoredRegions)
        items.insert(items.end(), countMonitorHistoryItems(region->monitor.history),
                     {region->regionId, region->index, region->name});
    for (const RegionAttribute* attribute : monitoredAttributes(attributes))
        items.push_back({attribute->regionId, 0, attribute->name});
    return items;
}

std::vector<MonitorItem> readMonitorItems(std::istream& in)
{
    if (ProjectFileHeader header; !header.read(in) || header.version != monitorVersion)
        return {};
    while (in && !readLine(in).starts_with(iterationKey)) {
    }

    // A record without its line of monitored regions goes on with the attributes after the line in its place.
    std::vector<MonitorItem> items;
    int regionCount = 0;
    if (const std::string line = readLine(in);
        line.starts_with(monitorsKey) && scanLine(std::string_view(line).substr(monitorsKey.size()), regionCount) != 1)
        return {};
    for (int left = regionCount; left > 0; --left)
        if (!readRegionItems(in, items))
            return items;
    if (!readLine(in).starts_with(attributesKey))
        return items;
    for (std::string line = readLine(in); !line.starts_with(endAttributesKey); line = readLine(in)) {
        int count = 0;
        if (scanLine(line, anyWord, count) != 2)
            return {};
        for (int i = 0; i < count; ++i)
            if (!readAttributeItem(in, items))
                return items;
    }
    return items;
}

void writeMonitorData(std::ostream& out, const RegionCntrl& regions)
{
    ProjectFileHeader{"MonitorData", monitorDataVersion}.write(out);
    for (const Region* region : regions.allRegions)
        if (region->monitor.hasValues()) {
            out << "Region Number= " << region->index << "  Name= " << region->name << '\n';
            region->monitor.writeText(out);
        }
}

int readMonitorDataVersion(std::istream& in)
{
    if (ProjectFileHeader header; header.read(in))
        return header.version;

    // Before there were headers, the version shows in how many counts the second line has.
    readLine(in);
    int count = 0;
    switch (scanLine(CustomStreams::peekLine(in), anyWord, anyWord, count, anyWord, anyWord, count, anyWord, anyWord,
                     count)) {
    case 3: return 1;
    case 6: return 2;
    default: return 0;
    }
}

void readMonitorData(std::istream& in, const RegionCntrl& regions)
{
    for (Region* region : regions.allRegions)
        region->monitor.clearValues();
    const int version = readMonitorDataVersion(in);
    for (std::string line; CustomStreams::getlineWithoutCR(in, line);) {
        int number = 0;
        if (scanLine(line, anyWord, anyWord, number) != 3)
            throw std::runtime_error("Error reading monitor data!\n");
        if (number < 0 || number >= std::ssize(regions.allRegions))
            throw std::runtime_error("Error reading monitor data! Wrong region number!\n");
        regions.allRegions[number]->monitor.readText(in, version);
    }
}

} // namespace Ventrix
