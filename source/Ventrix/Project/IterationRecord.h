#pragma once

#include "Foundation/CFDProgress/AdditionalCFDProgress.h"

#include <span>

namespace Ventrix {

class AttributeContext;
class AttributeLists;
class ModelContext;
class RegionCntrl;

/// The residuals, monitored values and timings of the flow solution's latest outer iteration, for the progress stream.
/// The record is empty when there is neither a residual nor a recorded value.
CFDProgress::AdditionalCFDProgress makeIterationRecord(ModelContext& model);

/// Adds to the record the latest value of what the regions and attributes follow, as the record of an iteration has it.
void addMonitorValues(CFDProgress::AdditionalCFDProgress& record, const RegionCntrl& regions,
                      const AttributeLists& attributes);

/// The same for an outer iteration of the electric or the flow potential, with a residual for each region.
CFDProgress::AdditionalCFDProgress makeRegionIterationRecord(ModelContext& model,
                                                             CFDProgress::AdditionalCFDProgressType type, int iteration,
                                                             std::span<const double> residuals);

/// The share of the simulated time in per cent, or the number of the outer iteration.
int progressStepOf(const AttributeContext& context);

} // namespace Ventrix
