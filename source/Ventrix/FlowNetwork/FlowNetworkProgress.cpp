// From the iterations of the networks to their histories and the progress stream.

#include "Foundation/CFDProgress/AdditionalCFDProgress.h"
#include "Foundation/Progress/ToolProgress.h"
#include "Ventrix/FlowNetwork/FlowNetworkCntrl.h"

#include <algorithm>
#include <cmath>

namespace Ventrix {

using CFDProgress::AdditionalCFDProgress;
using CFDProgress::invalidValue;

namespace {

bool hasValue(const std::vector<double>& values)
{
    return std::ranges::any_of(values, [](double value) { return value != invalidValue; });
}

} // namespace

void FlowNetworkCntrl::clearHistories()
{
    history_ = {};
    currentStep_.reset();
    monitors.clearHistory();
}

/// Step 0 is a solve of the networks that stand alone.
StepRecord FlowNetworkCntrl::newRecord(const NetworkStep& step) const
{
    return {step, StepHistory(networkDisplayNames(step.projectStep == 0))};
}

void FlowNetworkCntrl::registerIteration(const NetworkIteration& iteration, Tools::ToolProgress* receiver,
                                         int progressStep)
{
    StepRecord* record = history_.find(iteration.step);
    if (!record)
        record = &history_.append(newRecord(iteration.step));
    record->history.addIteration(iteration.name, iteration.values);
    monitors.recordValues(iteration.step, iteration.values.iteration, iteration.readings);
    // What an earlier step has left would otherwise be committed after this one.
    currentStep_.reset();
    monitors.pending.reset();
    if (!receiver)
        return;
    const auto progress = makeProgressRecord(history_.indexOf(iteration.step), iteration.values.iteration);
    receiver->reportScaledProgressStep(progressStep, &progress);
}

void FlowNetworkCntrl::noteIteration(const NetworkIteration& iteration)
{
    if (!currentStep_ || currentStep_->step.key() != iteration.step.key())
        currentStep_ = newRecord(iteration.step);
    currentStep_->history.addIteration(iteration.name, iteration.values);
    monitors.pending = {iteration.step, iteration.values.iteration, iteration.readings};
}

void FlowNetworkCntrl::commitStep(Tools::ToolProgress* receiver)
{
    monitors.recordPendingValues();
    const auto step = std::exchange(currentStep_, std::nullopt);
    if (!step || (!history().empty() && history().back().step.key() == step->step.key()))
        return;
    history_.append(*step);
    for (std::int64_t iteration = 0; receiver && iteration <= step->history.maxIteration; ++iteration)
        if (const auto progress = makeProgressRecord(history().size() - 1, iteration); progress.isValid())
            receiver->reportScaledProgressStep(0, &progress);
}

AdditionalCFDProgress FlowNetworkCntrl::makeProgressRecord(std::size_t historyIndex, std::int64_t iteration) const
{
    AdditionalCFDProgress record;
    if (historyIndex >= history().size())
        return record;
    const auto& [step, iterations] = history()[historyIndex];
    std::vector<double> values = iterations.valuesAt(iteration, plotResidualsFlag);
    if (!hasValue(values))
        return record;

    using enum CFDProgress::AdditionalCFDProgressType;
    record.header().progressType = plotResidualsFlag ? FlowNetworkPlotted : FlowNetwork;
    for (const auto& [name, list] : iterations.lists)
        record.header().variableNames.push_back(name);
    record.data().residuals = std::move(values);
    record.data().iteration = static_cast<std::int32_t>(step.projectStep);
    record.data().flowNetworkIteration = static_cast<std::int32_t>(iteration);
    record.header().transient = step.timeStep >= 0;
    if (record.isTransient())
        record.data().transientStep = {step.time};
    addMonitorsTo(record, step, iteration);
    return record;
}

void FlowNetworkCntrl::addMonitorsTo(AdditionalCFDProgress& record, const NetworkStep& step,
                                     std::int64_t iteration) const
{
    const auto* entry = monitors.history().find(step);
    for (std::size_t index = 0; entry && index < entry->rows.size(); ++index) {
        const auto& monitor = monitors.definitions()[index];
        std::int32_t item = 0;
        for (const double value : monitors.valuesAt(*entry, index, iteration)) {
            record.header().monitorInfos.push_back({monitor.name, item, monitor.type, monitor.itemNames[item]});
            record.data().monitorValues.push_back(std::isfinite(value) ? static_cast<float>(value) : invalidValue);
            ++item;
        }
    }
    record.data().validMonitorData = hasValue(record.data().monitorValues);
}

} // namespace Ventrix
