#pragma once

#include "Foundation/CFDProgress/AdditionalCFDProgress.h"

namespace Ventrix {

class ModelContext;

/// The residuals, monitored values and timings of the flow solution's latest outer iteration, for the progress stream.
/// The record is empty when there is neither a residual nor a recorded value.
CFDProgress::AdditionalCFDProgress makeIterationRecord(ModelContext& model);

} // namespace Ventrix
