#include "Ventrix/Project/IterationRecord.h"

#include "Foundation/Profiling/SolverProfiler.h"
#include "Ventrix/Attributes/AttributeHistory.h"
#include "Ventrix/Attributes/Controls/IterationCntrl.h"
#include "Ventrix/Attributes/Controls/TransientCntrl.h"
#include "Ventrix/ModelContext.h"
#include "Ventrix/Project/MonitorHistory.h"
#include "Ventrix/Regions/RegionCntrl.h"
#include "Ventrix/Variables/ScaledResidual.h"
#include "Ventrix/Variables/VariableCntrl.h"

#include <algorithm>
#include <cmath>

namespace Ventrix {
namespace {

using CFDProgress::AdditionalCFDProgress;
using MonitorInfo = CFDProgress::AdditionalCFDProgressHeader::MonitorInfo;

/// `recordCount` is the number of values that the owner of the series has recorded.
void addMonitor(AdditionalCFDProgress& record, MonitorInfo info, std::span<const float> series, std::size_t recordCount)
{
    const double value = recordCount > 0 && series.size() >= recordCount ? series[recordCount - 1] : 0;
    record.header().monitorInfos.push_back(std::move(info));
    record.data().monitorValues.push_back(std::isfinite(value) ? value : CFDProgress::invalidValue);
}

void addRegion(AdditionalCFDProgress& record, const Region& region)
{
    const Monitor::History& history = region.monitor.history;
    const std::size_t recordCount = history.recordCount();
    record.data().validMonitorData |= recordCount > 0;
    for (int item = 0; item < Monitor::itemCount; ++item)
        if (history.inProgress[item])
            addMonitor(record, {region.name, item, region.partType}, history.series[item], recordCount);
}

void addAttribute(AdditionalCFDProgress& record, const RegionAttribute& attribute)
{
    const AttributeHistory& history = *attribute.history();
    const int partType = MonitorInfo::firstAttributePartType + static_cast<int>(attribute.typeCode);
    const int itemCount = std::min<int>(attribute.currentHistoryItemCount(), std::ssize(history.activeItems));
    std::optional<std::size_t> recordCount; // that of the first active item
    for (int item = 0; item < itemCount; ++item) {
        if (!history.activeItems[item])
            continue;
        const auto series = item < history.itemCount() ? std::span(history.values[item]) : std::span<const float>();
        recordCount = recordCount.value_or(series.size());
        const std::string variableName = item < std::ssize(history.itemNames) ? history.itemNames[item] : "";
        addMonitor(record, {attribute.itemName(item), item, partType, variableName}, series, *recordCount);
    }
    record.data().validMonitorData |= recordCount > 0u;
}

void addSimulatedTime(AdditionalCFDProgress& record, ModelContext& model, bool startsTimeStep)
{
    record.header().transient = model.isTransient();
    if (model.isTransient())
        record.data().transientStep = {model.GetTransientCntrl().GetTime(), startsTimeStep};
}

void addTimings(AdditionalCFDProgress& record, ModelContext& model)
{
    CFDProgress::AdditionalCFDProgressData& data = record.data();
    const IterationCntrl& iteration = model.GetIterationCntrl();
    data.iteration = std::max(iteration.currentIteration - 1, 0);
    addSimulatedTime(record, model, iteration.isFirstOfStep() && model.solvePhase() != SolvePhase::NotStarted);
    for (const ProfilerPhase phase :
         {ProfilerPhase::Loading, ProfilerPhase::Saving, ProfilerPhase::Initialising, ProfilerPhase::Solving})
        data.timings[static_cast<int>(phase)] = model.GetProfiler().phaseSeconds(phase);
}

} // namespace

void addMonitorValues(AdditionalCFDProgress& record, const RegionCntrl& regions, const AttributeLists& attributes)
{
    for (const Region* region : regions.monitoredRegions)
        addRegion(record, *region);
    for (const RegionAttribute* attribute : monitoredAttributes(attributes))
        addAttribute(record, *attribute);
}

AdditionalCFDProgress makeIterationRecord(ModelContext& model)
{
    AdditionalCFDProgress record;
    for (const Variable* variable : model.GetVariableCntrl().variables)
        if (variable->maximumInnerIterations > 0) {
            record.header().variableNames.push_back(variable->name);
            record.data().residuals.push_back(scaledResidual(*variable));
        }
    addMonitorValues(record, model.GetRegionCntrl(), model.attributes());
    addTimings(record, model);
    return record.isValid() ? std::move(record) : AdditionalCFDProgress();
}

AdditionalCFDProgress makeRegionIterationRecord(ModelContext& model, CFDProgress::AdditionalCFDProgressType type,
                                                int iteration, std::span<const double> residuals)
{
    AdditionalCFDProgress record;
    record.header().progressType = type;
    for (std::size_t region = 0; region < residuals.size(); ++region) {
        record.header().variableNames.push_back("Region: " + std::to_string(region));
        record.data().residuals.push_back(residuals[region]);
    }
    addSimulatedTime(record, model, false);
    record.data().iteration = iteration;
    return record;
}

int progressStepOf(const AttributeContext& context)
{
    const TransientCntrl& transient = context.GetTransientCntrl();
    if (!transient.IsTransient())
        return std::max(context.GetIterationCntrl().currentIteration - 1, 0);
    return transient.GetTotalTime() > 0 ? static_cast<int>(transient.GetTime() * 100 / transient.GetTotalTime()) : 0;
}

} // namespace Ventrix
