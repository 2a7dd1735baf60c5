#include "Ventrix/FlowNetwork/FlowNetworkMonitorStore.h"

#include "Foundation/CFDProgress/AdditionalCFDProgress.h"
#include "Foundation/FileSystem/File.h"
#include "Foundation/Streams/ElementText.h"
#include "Foundation/Streams/FileStreams.h"
#include "Ventrix/Store/ProjectStore.h"

#include <algorithm>
#include <cmath>

namespace Ventrix {

using CFDProgress::invalidValue;
using StreamUtilities::ElementReader;
using StreamUtilities::ElementWriter;
using MonitorRow = FlowNetworkMonitorStore::MonitorRow;

namespace {

constexpr std::size_t metadataVersion = 2;

void describeMetadata(auto& definitions, auto& record)
{
    record.group("MonitorMetadata", [&] {
        std::size_t version = metadataVersion;
        record.value("Version", version);
        record.list("NumberOfMonitors", definitions, [&](auto& monitor) {
            if (version >= metadataVersion)
                record.text("MonitorID", monitor.id);
            else if constexpr (std::remove_reference_t<decltype(record)>::reading)
                monitor.id = std::to_string(definitions.size() - 1);
            record.text("MonitorName", monitor.name);
            record.value("MonitorType", monitor.type);
            record.list("NumberOfItems", monitor.itemNames, [&](auto& name) { record.text("ItemName", name); });
        });
    });
}

void writeRows(ElementWriter& out, const std::vector<MonitorRow>& rows)
{
    out.list("NumberOfIterations", rows, [&](const MonitorRow& row) {
        out.stream() << row.iteration << ' ';
        for (const double value : row.values)
            out.stream() << (std::isnan(value) ? invalidValue : value) << ' ';
        out.stream() << '\n';
    });
}

void readRows(ElementReader& in, std::size_t itemCount, std::vector<MonitorRow>& rows)
{
    in.list("NumberOfIterations", rows, [&](MonitorRow& row) {
        CustomStreams::readValue(in.stream(), "History", row.iteration);
        row.values.resize(itemCount);
        for (double& value : row.values)
            CustomStreams::readValue(in.stream(), "History", value);
    });
}

} // namespace

void FlowNetworkMonitorStore::clearHistory()
{
    history_ = {};
    pending.reset();
    written_ = {};
}

std::size_t FlowNetworkMonitorStore::addMonitor(MonitorDefinition monitor)
{
    const auto known = std::ranges::find(definitions_, monitor.id, &MonitorDefinition::id);
    if (known != definitions_.end())
        return known - definitions_.begin();
    definitions_.push_back(std::move(monitor));
    written_ = {};
    return definitions_.size() - 1;
}

FlowNetworkMonitorStore::MonitorStepEntry FlowNetworkMonitorStore::emptyEntry(const NetworkStep& step) const
{
    return {step, std::vector<std::vector<MonitorRow>>(definitions_.size())};
}

void FlowNetworkMonitorStore::recordValues(const NetworkStep& step, std::int64_t iteration, const Values& values)
{
    MonitorStepEntry* entry = history_.find(step);
    if (!entry)
        entry = &history_.append(emptyEntry(step));
    for (const auto& [monitor, readings] : values)
        if (monitor < entry->rows.size()) {
            // A row has one value for each item of its monitor, however many the network gave: the file has no count
            // of them, and its reader takes as many as the monitor has items, so a short row would spoil the rest.
            entry->rows[monitor].push_back({iteration, readings});
            entry->rows[monitor].back().values.resize(definitions_[monitor].itemNames.size(), invalidValue);
        }
}

void FlowNetworkMonitorStore::recordPendingValues()
{
    if (const auto last = std::exchange(pending, std::nullopt))
        recordValues(last->step, last->iteration, last->values);
}

std::vector<double> FlowNetworkMonitorStore::valuesAt(const MonitorStepEntry& entry, std::size_t monitor,
                                                      std::int64_t iteration) const
{
    if (monitor < entry.rows.size())
        for (const MonitorRow& row : entry.rows[monitor])
            if (row.iteration == iteration)
                return row.values;
    return std::vector<double>(definitions_.at(monitor).itemNames.size(), invalidValue);
}

void FlowNetworkMonitorStore::writeMetadata(std::ostream& stream) const
{
    ElementWriter out(stream);
    describeMetadata(definitions_, out);
}

void FlowNetworkMonitorStore::readMetadata(std::istream& stream)
{
    clear();
    ElementReader in(stream);
    std::vector<MonitorDefinition> stored;
    describeMetadata(stored, in);
    for (MonitorDefinition& monitor : stored)
        addMonitor(std::move(monitor));
}

bool FlowNetworkMonitorStore::writeFlowNetworkMonitor(const ProjectData::ProjectStore& store) const
{
    const std::string path = store.getFlowNetworkMonitorFileName();
    const bool append = written_.countIn(path) > 0 && FileSystem::File::exists(path);
    FileSystem::Kvofstream file(path, append ? std::ios::app : std::ios::out);
    if (!file)
        return false;

    ElementWriter out(file);
    const std::size_t count = definitions_.empty() ? 0 : history_.entries().size();
    const std::vector<MonitorRow> noRows; // of a monitor that is younger than the step
    for (std::size_t i = append ? written_.count : 0; i < count; ++i)
        out.group("ProjectStep", [&] {
            const MonitorStepEntry& entry = history_.entries()[i];
            out.value("StepInfo", entry.step.projectStep, entry.step.timeStep, entry.step.time);
            for (std::size_t monitor = 0; monitor < definitions_.size(); ++monitor)
                out.group("History",
                          [&] { writeRows(out, monitor < entry.rows.size() ? entry.rows[monitor] : noRows); });
        });
    const bool written = file.close();
    written_ = {path, written ? count : 0};
    return written;
}

bool FlowNetworkMonitorStore::readFlowNetworkMonitor(const ProjectData::ProjectStore& store)
{
    clearHistory();
    FileSystem::Kvifstream file(store.getFlowNetworkMonitorFileName());
    if (!file)
        return false;

    ElementReader in(file);
    while (in.nextIs("ProjectStep")) {
        MonitorStepEntry entry = emptyEntry({});
        in.group("ProjectStep", [&] {
            in.value("StepInfo", entry.step.projectStep, entry.step.timeStep, entry.step.time);
            for (std::size_t monitor = 0; monitor < definitions_.size(); ++monitor)
                in.group("History", [&] { readRows(in, definitions_[monitor].itemNames.size(), entry.rows[monitor]); });
        });
        history_.append(std::move(entry));
    }
    return true;
}

} // namespace Ventrix
